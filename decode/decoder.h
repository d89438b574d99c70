// SPDX-License-Identifier: MIT
// One stream of Morse to text: samples at any rate (or keying decisions)
// in, text out as it is decoded. Samples are brought to 8 kHz, the tone is
// found (or given), mixed down and filtered to the speed, keyed up and
// down against levels that follow the signal, and timed into text. The
// speed, tone and levels found are checked against what follows: the text
// is held until the marks it was read from fit the speed followed, and
// read again from the values it came from where another speed (or, after
// a pause, another sender's tone) reads them clearly better.
#pragma once

#include <complex>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agc_undo.h"
#include "demodulator.h"
#include "noise_rise.h"
#include "keying_detector.h"
#include "mark_swing.h"
#include "noise_blanker.h"
#include "rate_adapter.h"
#include "ring.h"
#include "sample_guard.h"
#include "speed_search.h"
#include "timed_text.h"
#include "timing_decoder.h"
#include "tone_finder.h"
#include "units.h"

namespace tolvane::decode {

struct DecoderSettings {
    double sampleRate = 8000; // of the samples fed, or decisions per second
    double toneHz = 0;        // 0: find it
    double wpm = 0;           // 0: find it and follow it
    double maxDriftHz = 150;  // how far the tone may be followed from where it was found
    double alphabet = 0;      // the table characters are read in: a morse::Alphabet
    bool neighbours = false;  // strong signals may key beside this one (a skimmer's band)
    // Found keying (a skimmer's signal, fed its last seconds): its first
    // speed is taken on fewer marks where nearly all of them fit
    // (SpeedSearch::FirstSpeed), as a channel that may hold only noise
    // cannot be.
    bool foundKeying = false;
};

struct DecoderStatus {
    double wpm = 0;
    double toneHz = 0;
    double levelDbfs = -120; // the marks' peak level
    double snrDb = 0;        // estimated, in 500 Hz
    bool keyDown = false;
    bool signalFound = false;
    double consistency = 0; // share of marks the length of a dot or a dash
    int64_t marks = 0;      // marks read
    int64_t badSamples = 0; // not a number, or far beyond full scale: made silent or held (SampleGuard)
};

class Decoder {
  public:
    // The internal rate everything is brought to.
    static constexpr double kWorkRate = 8000;
    static constexpr double kLowestTone = dsp::kLowestTone;
    static constexpr double kHighestTone = dsp::kHighestTone;

    explicit Decoder(const DecoderSettings &settings);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    const DecoderSettings &settings() const { return settings_; }

    // Samples in full scale -1 to 1 (NaN, infinities and samples far
    // beyond it are mended and counted). Throws std::bad_alloc when memory
    // runs out.
    void FeedSamples(const float *samples, std::size_t count);
    // Keying decisions, one per 1 / sampleRate seconds: nonzero is key down.
    void FeedDecisions(const uint8_t *decisions, std::size_t count);
    void Flush();

    // The text decoded and not yet taken, and taking its first `bytes`.
    std::string_view pendingText() const { return text_.text; }
    // The same with when each of its characters began, in samples fed.
    const TimedText &pendingTimedText() const { return text_; }
    void TakeText(std::size_t bytes) { text_.Erase(bytes); }
    // The sample (or decision) fed at which the first mark of the first
    // character in the next `bytes` not yet taken began, counted from the
    // first fed; -1 where they hold none.
    int64_t pendingTextStart(std::size_t bytes) const { return text_.FirstAt(bytes); }
    DecoderStatus Status() const;

  private:
    void Blank(const float *samples, std::size_t count);
    void BlankUndone(const float *samples, std::size_t count);
    void KeepFilled();
    const dsp::NoiseBlanker::Span *FilledAt(int64_t at) const;
    float Heard(int64_t at) const;
    bool Filled(int64_t at) const;
    void NoteLoud(int64_t end, const std::vector<float> &heard);
    void KeepCrashes(std::size_t count, int64_t at);
    void Work(const float *samples, std::size_t count);
    void WorkChunk(const float *samples, std::size_t count);
    void WorkHeldPart();
    void Search(const float *samples, std::size_t count, int64_t at);
    bool Steady(const dsp::ToneCandidate &best);
    void Lock(double toneHz, int64_t at, double seconds);
    void Watch(const float *samples, std::size_t count, int64_t at);
    void Relock(double toneHz, int64_t at);
    void LookAtFollowed();
    void Demodulate(const float *samples, std::size_t count, int64_t at);
    void Replay(const dsp::Ring<float> &held, int64_t end);
    void Hold(const dsp::Baseband &value, int64_t at);
    bool Acquire(bool anyway);
    void NewDetector(int length, const std::vector<dsp::Baseband> &values);
    void Detect(const dsp::Baseband &value, int64_t at);
    int64_t SampleAtTick(int64_t tick) const;
    int64_t WorkAtTick(int64_t tick) const;
    void FollowSpeedAndTone();
    bool PlausibleSpeed() const;
    void JudgeHeld(bool atGap);
    void HoldFromNow();
    std::vector<dsp::Baseband> HeldValues() const;
    void CountRawMarks(const dsp::Baseband &value);
    void Reread(const TimingDecoder &found, bool newSender, std::vector<dsp::Baseband> values = {},
                double retuneHz = 0);
    bool OtherSender() const;
    double HeldMarkLevel() const;
    void StartLineAtHeld();
    bool Rereads() const;
    void TakeTimingText();
    void DropText();
    void ReleaseHeld();
    void CollectText();

    DecoderSettings settings_;
    dsp::SampleGuard guard_;
    dsp::RateAdapter adapter_; // to kWorkRate
    std::vector<float> guarded_;
    std::vector<float> adapted_;
    // Behind a receiver's AGC the gain a crash took is given back first,
    // so that the blanker hears the crash as loud as it came.
    dsp::AgcUndo agcUndo_{{kWorkRate}};
    std::vector<float> undone_;
    // How long the AGC is watched for with no crash heard.
    static constexpr double kAgcWatchSeconds = 30;
    int64_t agcWatched_ = 0; // samples
    bool agcPaused_ = false; // not watched since the first seconds
    dsp::NoiseBlanker blanker_{{kWorkRate}};
    std::vector<float> blanked_;
    // The stretches the blanker filled (and the crash tails after them), in samples at kWorkRate, the last
    // seconds' worth (values held before the speed is found are detected
    // that late); those just taken from it.
    std::deque<dsp::NoiseBlanker::Span> filled_;
    std::vector<dsp::NoiseBlanker::Span> filling_;
    // What the blanks took out of the baseband values they filled (the
    // crashes, mixed down as the values were), by where each value was
    // heard, oldest first; and the room to mix them down in.
    struct Crashed {
        int64_t at;
        dsp::Baseband crash;
    };
    std::deque<Crashed> crashed_;
    std::vector<float> crashPiece_;
    std::vector<dsp::Baseband> crashBaseband_;
    bool lastFilled_ = false; // the last value detected was filled
    dsp::Ring<int64_t> fillsHeard_; // where the last filled stretches began
    bool samplesFed_ = false;
    // Where each block given to Work begins, in samples at kWorkRate.
    int64_t workAt_ = 0;
    std::vector<float> partChunk_; // given to Work, not yet worked: less than a chunk

    dsp::ToneFinder finder_;
    std::vector<std::size_t> frames_; // analysed by the finder in the last block
    dsp::Ring<float> history_; // the last seconds before a tone is found
    int finderFrames_ = 0;
    double steadyHz_ = 0; // the finder's best, and the frames it has stood out there
    int steadyFrames_ = 0;
    bool locked_ = false;
    double lockedTone_ = 0;

    dsp::Demodulator demodulator_;
    // How far the broadband noise rose under each value demodulated, and
    // the last block's values filled by the blanker and heard.
    dsp::NoiseRise noiseRise_{{kWorkRate / dsp::Demodulator::kDecimation}};
    std::vector<uint8_t> valueFilled_;
    std::vector<float> valueHeard_;
    std::vector<dsp::Baseband> baseband_;
    std::vector<dsp::Baseband> acquisition_; // the first seconds after the lock
    int64_t acquisitionAt_ = 0;              // and where the first of them was heard
    double acquireAtSeconds_;    // of acquisition, when to look for the speed next
    double acquireAgainSeconds_; // and after that, how much later
    bool acquired_ = false;
    bool replaying_ = false; // detecting the acquisition's values, mixed down at the tone then
    std::unique_ptr<dsp::KeyingDetector> detector_;
    int64_t sinceFollow_ = 0;
    int lookFaster_ = 0; // follows left with a shorter filter
    double driftShift_ = 0; // for the detector, once the values mixed before the tone moved are in
    SpeedCheck speedCheck_; // the speed followed, against the last seconds
    // While the signal followed is not clearly there (no speed found yet,
    // or none of its marks fitting for a while) the finder listens again,
    // and the history keeps the last seconds, for a sender on another tone.
    bool watching_ = false;
    bool followedGone_ = false;
    bool followedSilent_ = false; // no mark at all
    bool confirmed_ = false; // the signal followed was clearly there, once
    bool runaway_ = false;   // the speed followed went past any sender's
    TimedText unconfirmed_; // text read before, timed in samples fed
    int watchFrames_ = 0;
    int silentFrames_ = 0;
    bool pauseWatch_ = false;         // watching since the one followed paused,
    int64_t pauseWatchFitting_ = 0;   // with this many marks fitting then
    dsp::Ring<std::pair<int64_t, int64_t>> looks_{12, {0, 0}}; // marks read and fitting, a look apart
    std::size_t lookCount_ = 0;

    TimingDecoder timing_;
    // Where in the stream the timing decoder's ticks were heard: the tick
    // and the sample at kWorkRate where each run of ticks heard one after
    // the other began (a new one at every replay of the seconds held).
    struct TickRun {
        int64_t tick;
        int64_t at;
    };
    std::vector<TickRun> tickRuns_;
    int64_t ticks_ = 0;       // given to the timing decoder
    // The text read since the last character gap at which the marks read
    // fitted the speed followed is held, with the values it was read from:
    // where they come to fit poorly (or run together, or a pause came
    // before them), another speed that reads those values clearly better
    // is looked for, and they are read again at it. The held text is from
    // holdTick_ on (in ticks); readText_ is what came before, in ticks too.
    dsp::Ring<dsp::Baseband> heldValues_;
    dsp::Ring<int64_t> heldAts_;
    std::size_t heldCount_ = 0; // values since holdTick_ (at most the ring's)
    int64_t holdTick_ = 0;
    int64_t holdMarks_ = 0;    // marks read before it
    int64_t holdFitting_ = 0;  // and fitting
    int64_t holdRawMarks_ = 0; // and shown by the values one by one
    int64_t rawMarks_ = 0;
    bool rawDown_ = false;
    int rawSince_ = 0;
    double holdDit_ = 0;       // the dit followed then
    int64_t searchedMarks_ = 0; // marks read when another speed was last looked for
    int64_t searchWait_ = 0;    // and how many more before the next look
    int64_t upFor_ = 0;         // values the key has been up
    MarkSwing swing_{kWorkRate / dsp::Demodulator::kDecimation}; // of the detector's mark levels, since it was made
    bool gapJudged_ = false;    // the held text, in this gap
    bool afterPause_ = false;   // the speed is to be looked at again
    double pauseDit_ = 0;       // the speed and the marks' level before it
    double pauseLevel_ = 0;
    bool rereading_ = false;
    TimedText heldText_;
    TimedText readText_;
    int64_t lastTickAt_ = 0;  // where the last was heard
    bool decisionsOnly_ = false;
    TimedText text_;
};

} // namespace tolvane::decode
