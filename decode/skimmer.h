// SPDX-License-Identifier: MIT
// Every Morse signal in a band at once: the band is watched for keyed
// tones, and each one found gets a decoder of its own (its own tone,
// speed and levels), fed from a few seconds back so that its first
// characters are not lost. A signal that stays quiet is let go; one that
// keys with a far stronger signal (its clicks, its leakage) is a shadow and
// never a station. A character keyed while a signal's tone stood far
// below its marks (he had stopped; noise or a neighbour was read) is held
// until the tone is loud again, and dropped if it never is; what a signal
// found beside a far stronger one reads is held for its first seconds,
// and dropped if it turns out to be the stronger one's shadow; runs of
// characters of dots longer than a sender keys are noise (dot_runs.h). What the
// signals read goes past the spot rules (spot_rules.h), so a host gets the
// callsigns heard calling too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "band_skimmer.h"
#include "decoder.h"
#include "dot_runs.h"
#include "keying_history.h"
#include "rate_adapter.h"
#include "ring.h"
#include "sample_guard.h"
#include "spot_rules.h"
#include "tone_finder.h"
#include "units.h"

namespace tolvane::decode {

struct SkimmedSignal {
    int32_t id = 0;
    double toneHz = 0;
    DecoderStatus status;
    std::string text;   // decoded and not yet taken
    bool active = true; // false once let go; it stays until its text is taken
    // Worth showing: keying at a sender's speed, its marks dots and dashes
    // (noise read as keying gives marks of every length).
    static constexpr int64_t kMarksToJudge = 20;  // fewer say too little of their lengths
    static constexpr double kShareThatFits = 0.8; // of the marks, the length of a dot or a dash
    // A signal well out of the noise is judged on fewer marks (two words at
    // slow speeds, otherwise the first text comes seconds after them).
    static constexpr int64_t kStrongMarksToJudge = 12;
    static constexpr double kStrongSnrDb = 8;
    // A weak one is judged on fewer marks too where more of them fit (at
    // 12-15 wpm its first text came 5-8 s after its first character, and
    // noise read as keying fits about 0.8 of them).
    static constexpr int64_t kFewMarksToJudge = 15;
    static constexpr double kShareOfFewThatFits = 0.9;
    // Out of the noise, the first eight marks nearly all fitting are
    // enough: a station at 12-15 wpm shows then, within 5 s of its first
    // character, not seconds later.
    static constexpr int64_t kFirstMarksToJudge = 8;
    static constexpr double kShareOfFirstThatFits = 0.95;
    static constexpr double kFirstSnrDb = 4;
    bool Plausible() const {
        return status.signalFound && status.wpm >= dsp::kMinWpm && status.wpm <= dsp::kMaxWpm &&
               ((status.marks >= kMarksToJudge && status.consistency >= kShareThatFits) ||
                (status.marks >= kFewMarksToJudge && status.consistency >= kShareOfFewThatFits) ||
                (status.marks >= kStrongMarksToJudge && status.snrDb >= kStrongSnrDb &&
                 status.consistency >= kShareThatFits) ||
                (status.marks >= kFirstMarksToJudge && status.snrDb >= kFirstSnrDb &&
                 status.consistency >= kShareOfFirstThatFits));
    }
};

// A callsign the spot rules let through, with its signal as it was then.
struct SkimmedSpot {
    int32_t id = 0;
    SpotCall call;
    double toneHz = 0;
    double wpm = 0;
    double snrDb = 0;
    double seconds = 0; // into the input
};

class Skimmer final : public BandSkimmer {
  public:
    static constexpr double kWorkRate = Decoder::kWorkRate;
    static constexpr double kHighestTone = dsp::kHighestSkimTone;

    Skimmer(double sampleRate, double lowHz, double highHz);
    ~Skimmer() override;
    Skimmer(const Skimmer &) = delete;
    Skimmer &operator=(const Skimmer &) = delete;

    // Samples in full scale -1 to 1 (NaN, infinities and samples far beyond
    // it are mended and counted); throws std::bad_alloc when memory runs out.
    void FeedSamples(const float *samples, std::size_t count);
    // The end of the input: every signal's last characters, all let go.
    void Flush() override;

    // The signals, with their text so far. The caller takes text by
    // clearing it; a let-go signal with no text left goes at the next feed.
    std::size_t size() const override { return stations_.size(); }
    SkimmedSignal &signal(std::size_t index) override { return stations_[index].signal; }
    // The spots not yet taken, oldest first; the caller takes them by erasing.
    std::vector<SkimmedSpot> &spots() override { return spots_; }
    // The table the signals found from now on read their text in (a
    // morse::Alphabet's number, as DecoderSettings takes it).
    void SetAlphabet(double alphabet) { alphabet_ = alphabet; }
    // Signals are opened only at tones from `lowHz` up to `highHz` (by
    // default all the band searched); the rest of the band is still heard,
    // and a peak there stands for the signal it would have been: its skirt
    // and its shadows are not opened, and a signal keying as its shadow
    // goes. For a skimmer of one of many overlapping channels, each
    // opening the signals it owns.
    void SetOpening(double lowHz, double highHz) {
        openLowHz_ = lowHz;
        openHighHz_ = highHz;
    }
    // Samples not a number or far beyond full scale, mended (SampleGuard).
    int64_t badSamples() const { return guard_.repaired(); }

  private:
    struct Station {
        SkimmedSignal signal;
        std::unique_ptr<Decoder> decoder; // null once let go
        double quietSeconds = 0;
        double foundHz = 0; // where the finder found it
        std::string unspotted; // text the spot rules have not heard
        int64_t marks = 0;       // its decoder's marks, when they last grew
        double stillSeconds = 0; // since then
        bool wordEnded = false;  // the spot rules were told its last word is whole
        // The loudest its tone's bin has been (decaying), when it was last
        // near that, and the characters keyed since it has not been: given
        // out once it is again, dropped if it never is.
        double loudest = 0;
        double loudSeconds = 0;
        std::string unheard;
        double originSeconds = 0; // of its decoder's first sample, in heardSeconds_
        // Since when a far stronger signal has stood near it (-1: none
        // does): until it has for a while, what it reads is held, to be
        // dropped if it is found to be that signal's shadow.
        double besideSince = -1;
        bool besideJudged = false; // it stood there that long: a station
        double openedSeconds = 0;  // in heardSeconds_
        std::string held;
        DotRuns dots; // what it gives out, without noise's runs of dots
    };

    void Work(const float *samples, std::size_t count);
    void LookForSignals();
    // Whether what is heard at `hz` is the shadow of a stronger signal at
    // `strongerHz`: far below it, its power keyed with it (correlated above
    // `likeness`); and whether an open signal is.
    bool ShadowOf(double hz, double strongerHz, double likeness) const;
    // The likeness a station's keying needs to a louder one's to be its shadow.
    static double ShadowLikeness(const Station &station);
    bool ShadowOf(const Station &station, double strongerHz) const;
    // Whether it is the shadow of the open signals far above it all at once.
    bool ShadowOfAll(double hz, double likeness) const;
    bool ShadowOfAll(const Station &station) const;
    double NoiseScore() const;
    // `beside`: a far stronger signal stands near it (BesideStronger).
    void Open(double toneHz, bool beside);
    // `heard` false: the signal was a shadow of another, its text goes too.
    void LetGo(Station &station, bool heard = true);
    void Collect(Station &station);
    // Each open signal's loudness at its tone, from the finder's last frame.
    void HearLoudness();
    void PassToSpotRules(Station &station);
    // Whether a far stronger signal, open or a peak of `peaks`, stands near
    // `hz`; and, for an open station, the text it held given out once it
    // has stood there long enough to tell a shadow from a station.
    bool BesideStronger(double hz, const std::vector<dsp::ToneCandidate> &peaks) const;
    void JudgeBeside(Station &station, bool beside);
    void GiveHeld(Station &station);
    // Text given out: to the signal's text and the spot rules.
    void Emit(Station &station, std::string_view text);
    // The sender has paused or ended: the last word's end, if it was held.
    void EndWord(Station &station);

    dsp::SampleGuard guard_;
    dsp::RateAdapter adapter_; // to kWorkRate
    std::vector<float> guarded_;
    std::vector<float> adapted_;
    dsp::ToneFinder finder_;
    std::vector<std::size_t> frames_; // analysed by the finder in the last block
    KeyingHistory keying_; // to tell a station from its shadows
    double lowHz_;
    double highHz_;
    double openLowHz_;
    double openHighHz_;
    double alphabet_ = 0; // Latin
    mutable std::vector<double> scores_; // NoiseScore's scratch
    mutable std::vector<double> stronger_; // ShadowOfAll's scratch
    dsp::Ring<float> history_; // the last seconds, for a signal found late
    int framesSinceLook_ = 0;
    int looks_ = 0;
    double seconds_ = 0; // of input at the work rate, for the spots' times
    double heardSeconds_ = 0; // of input heard by the signals' decoders so far
    int32_t nextId_ = 1;
    std::vector<Station> stations_;
    SpotRules spotRules_;
    std::vector<SkimmedSpot> spots_;
};

} // namespace tolvane::decode
