// SPDX-License-Identifier: MIT
// The key, up or down, from the baseband of one tone: a running mean over
// about a dit (the filter matched to the keying, so its bandwidth follows
// the speed), its magnitude as the envelope, and a decision with
// hysteresis between the noise level and the level of the marks nearby.
//
// "Nearby" looks ahead: each value is judged a few dits late, against the
// marks within those dits on either side (the mean of the envelope where
// it stands above half its local peak), so a mark deep in a fade is
// measured against its neighbours, not against the loud marks before the
// fade. Where no mark is near (a long silence) a slowly sinking mark level
// stands in, so that noise does not key.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

#include "level_follower.h"
#include "ring.h"

namespace tolvane::dsp {

struct KeyingDetectorSettings {
    double rate = 500; // baseband values per second
    int length = 20;   // values the running mean spans (about a dit), 1 to kMaxLength
    // Strong signals may key beside this one (a skimmer's band): a phase
    // jump counts only after the phase has held steady, and the fast-fading
    // level only where it is not far below the marks around it, so that a
    // neighbour's keying in this signal's gaps is not taken for its marks.
    bool neighbours = false;
    // A mark faded far below a loud one within the look (too few values
    // above half the peak there for a mean of the marks nearby) is judged
    // against the peak of a dit around it, not the level of the last
    // seconds; without neighbours, deep in a slow fade a mark is weighed
    // at the level the marks' power shows there (KeyingDetector::SoftMark);
    // and a lone mark far below the last one, after a long gap, must stand
    // further out of the noise. For a decoder's signal: a probe read for
    // the speed judges as before (the speeds are weighed by how its marks
    // fit).
    bool deepFades = false;
};

// The decision on one baseband value, and what weighs it: the baseband
// value at the middle of the running mean it was judged by (unfiltered,
// turned back by the drift heard up to it), the amplitude a mark would
// have there, and the variance of the noise on one value. They weigh how
// well any stretch of values fits a mark.
struct KeyingDecision {
    bool keyDown = false;
    std::complex<float> value{0, 0};
    double mark = 0;
    double noiseVariance = 0;
    double snrInFilter = 0; // as SnrInFilter() after this value
    bool unknown = false;   // that baseband value was not heard (a blank's fill)
    // The share of that value's noise that is the noise around it: 1 as a
    // rule, less under a crash's tail, 0 where unknown.
    float heard = 1;
    // Where unknown: what the blank took out of the value (turned back as
    // the value is), and the share of the noise the value would have held
    // as it came (see NoiseBlanker::Span): value + crash, weighed by it.
    std::complex<float> crash{0, 0};
    float through = 0;
};

class KeyingDetector {
  public:
    static constexpr int kMaxLength = 128;

    explicit KeyingDetector(const KeyingDetectorSettings &settings);

    const KeyingDetectorSettings &settings() const { return settings_; }
    // Starts the levels from a stretch of baseband (the first seconds),
    // which is not otherwise consumed.
    void Prime(const std::complex<float> *values, std::size_t count);
    // One decision per baseband value, each for the value delay() steps
    // earlier (key up while the first ones come in).
    void Process(const std::complex<float> *input, std::size_t count, std::vector<KeyingDecision> &output);
    // The same for one value (a caller that changes the length between
    // values), taken by reference, its parts read one by one; `heard`:
    // the share of the value's noise that is the noise around it (less
    // where a crash's tail lies on it; 0: not heard but filled in), which
    // the decision on it says; with it, for a value filled in, `crash` and
    // `through` as KeyingDecision has them (for the soft decision only:
    // the levels and the key follow the fill).
    KeyingDecision Step(const std::complex<float> &value, float heard = 1, const std::complex<float> &crash = {0, 0},
                        float through = 0);
    // Back to as made, the length of the running mean as it is now.
    void Reset();
    int delay() const { return look_; }
    // Changes the span of the running mean, keeping the values it holds.
    void SetLength(int length);
    int length() const { return settings_.length; }

    // The phase turn per value of the filtered baseband while a mark is
    // heard, averaged: how far the tone is off, for the caller to correct.
    double phaseDrift() const { return drift_; }
    // The tone has been moved: the turn heard changes by `turn` per value.
    void ShiftDrift(double turn) { drift_ += turn; }
    double markLevel() const { return mark_; }
    // The amplitude to weigh the value last judged as a mark at: its
    // decision's `mark`, but deep in a slow fade, with deepFades and no
    // neighbours, the lower level the marks' power shows there.
    double SoftMark(const KeyingDecision &decision) const {
        return deepInFade_ ? std::min(decision.mark, heardLevel_) : decision.mark;
    }
    // Nothing but the noise lifts the peak nearby (the caller hears no
    // static crashes, whose tails lift it as a mark would): the level of
    // the marks nearby is followed from closer to the noise, as fast
    // fading needs. Until Reset; beside neighbours, never.
    void SetCloseFollow(bool close) { closeFollow_ = close && !settings_.neighbours; }
    // The marks flutter (Rayleigh fading, their level swinging several
    // times from mark to mark): the level of the marks nearby is the peak
    // of less than a dot on either side, so that a dot faded far below its
    // neighbours is judged against its own level. Until Reset or told
    // otherwise; the caller says so only once it has seen the flutter.
    void SetFlutter(bool flutter) { flutter_ = flutter; }
    bool keyDown() const { return keyDown_; }
    // Signal to noise in the span of the running mean, as a power ratio.
    double SnrInFilter() const;
    double NoiseVariance() const { return noiseVariance_; }

  private:
    // One value of the window judged from: 2 look + 1 values centred on
    // the one judged, and the one before.
    struct Windowed {
        double envelope = 0;
        std::complex<float> value{0, 0}; // turned back by the drift
        bool counted = false;            // toward the marks' mean
        float heard = 1;
        std::complex<float> crash{0, 0}; // turned back as the value
        float through = 0;
    };

    // The parts of a step, each once a value: inlined into Step (left to
    // itself the compiler calls them, most of a step's cost on a clean
    // signal going to the calls), all but what is seldom needed.
    [[gnu::always_inline]] inline void Rejoin(float &re, float &im);
    [[gnu::noinline]] void RejoinStrong(float &re, float &im);
    [[gnu::always_inline]] inline double Envelope(float re, float im);
    [[gnu::always_inline]] inline double NearbyPeak(double envelope);
    [[gnu::always_inline]] inline void FollowLevels(double envelope, double nearby);
    // The levels of a slow fade, from the last kFadeEvery values' squares.
    [[gnu::noinline]] void FollowFade();
    // The window's value at a position counted from the start.
    const Windowed &At(long position) const { return window_.Newest(static_cast<std::size_t>(count_ - 1 - position)); }

    KeyingDetectorSettings settings_;
    double inverseLength_;
    int look_; // values judged late, and looked at on each side
    LevelFollower peak_; // the peak nearby: the loudest of the window's 2 look + 1 values
    LevelFollower fast_; // the marks nearby over a dit or so, for fast fading
    long fastFed_ = 0;   // values it has taken in a row
    LevelFollower flutterFast_; // the same over less than a dot, for SetFlutter
    long flutterFed_ = 0;
    bool flutter_ = false;
    bool closeFollow_ = false; // SetCloseFollow
    double nearMark_ = 0;      // the level of the marks nearby, when last measured
    double lastKeyedMark_ = 0; // the level the key was last held down against, wholly heard
    // The last kMaxLength values, their parts apart (packed together they
    // were put together through memory, a stall a value).
    Ring<float> historyRe_, historyIm_;
    std::complex<double> sum_{0, 0};
    std::complex<double> lastFiltered_{0, 0};
    Ring<Windowed> window_;
    std::complex<float> rejoin_{1, 0}; // the phase jumps heard, undone
    std::complex<float> lastStrong_{0, 0};
    int sinceStrong_ = 1 << 20; // values since the last strong one
    int steadyTurns_ = 0;       // strong values in a row that kept the phase
    double markSum_ = 0;
    long markCount_ = 0;
    long count_ = 0; // values taken

    double mark_ = 0;  // slowly sinking level of the marks
    double space_ = 0; // mean envelope of the noise
    // The envelope's mean square over a fifth of a second and over a
    // second, and the highest level of the marks the second's has shown
    // lately, sinking slowly; the values' squares summed toward the next
    // block of them; and whether the signal is deep in a fade, and the
    // level a mark is weighed at there (FollowFade).
    double heardPower_ = 0;
    double fadePower_ = 0;
    double fadePeak_ = 0;
    double powerSum_ = 0;
    int powerCount_ = 0;
    double heardLevel_ = 0;
    bool deepInFade_ = false;
    // NoiseVariance(), worked out again whenever space_ or the length
    // changes (it is asked for several times a value, far more often).
    double VarianceOfNoise() const;
    double noiseVariance_ = 0;
    bool keyDown_ = false;
    std::complex<double> unturn_{1, 0}; // the drift heard, summed, undone
    int sinceChange_ = 0; // values since the key last changed
    double drift_ = 0;
    double markAttack_;
    double markDecay_;
    double spaceFollow_;
    double heardFollow_;
    double fadeFollow_;
    double fadePeakFollow_;
    double driftFollow_;
    double driftRateFollow_;
    double mostDriftRate_; // in turn per value, per value
    double driftRate_ = 0; // how fast the drift grows, the same
    int sinceUnknown_ = 1 << 20; // values since the last one not wholly heard
};

} // namespace tolvane::dsp
