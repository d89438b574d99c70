// SPDX-License-Identifier: MIT
// One stream of Morse to text: samples at any rate (or keying decisions)
// in, text out as it is decoded. Samples are brought to 8 kHz, the tone is
// found (or given), mixed down and filtered to the speed, keyed up and
// down against levels that follow the signal, and timed into text.
#pragma once

#include <complex>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demodulator.h"
#include "keying_detector.h"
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
    void TakeText(std::size_t bytes) { text_.Erase(bytes); }
    // The sample (or decision) fed at which the first mark of the first
    // character in the next `bytes` not yet taken began, counted from the
    // first fed; -1 where they hold none.
    int64_t pendingTextStart(std::size_t bytes) const { return text_.FirstAt(bytes); }
    DecoderStatus Status() const;

  private:
    void Blank(const float *samples, std::size_t count);
    void Work(const float *samples, std::size_t count);
    void Search(const float *samples, std::size_t count, int64_t at);
    void Lock(double toneHz, int64_t at);
    void Watch(const float *samples, std::size_t count, int64_t at);
    void Relock(double toneHz, int64_t at);
    void LookAtFollowed();
    void Demodulate(const float *samples, std::size_t count, int64_t at);
    void Replay(const dsp::Ring<float> &held, int64_t end);
    void Hold(const dsp::Baseband &value, int64_t at);
    bool Acquire(bool anyway);
    void Detect(const dsp::Baseband &value, int64_t at);
    int64_t SampleAtTick(int64_t tick) const;
    void FollowSpeedAndTone();
    bool PlausibleSpeed() const;
    void CollectText();

    DecoderSettings settings_;
    dsp::SampleGuard guard_;
    dsp::RateAdapter adapter_; // to kWorkRate
    std::vector<float> guarded_;
    std::vector<float> adapted_;
    dsp::NoiseBlanker blanker_{{kWorkRate}};
    std::vector<float> blanked_;
    bool samplesFed_ = false;
    // Where each block given to Work begins, in samples at kWorkRate.
    int64_t workAt_ = 0;

    dsp::ToneFinder finder_;
    std::vector<std::size_t> frames_; // analysed by the finder in the last block
    dsp::Ring<float> history_; // the last seconds before a tone is found
    int finderFrames_ = 0;
    bool locked_ = false;
    double lockedTone_ = 0;

    dsp::Demodulator demodulator_;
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
    TimedText unconfirmed_; // text read before, timed in samples fed
    int watchFrames_ = 0;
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
    int64_t lastTickAt_ = 0;  // where the last was heard
    bool decisionsOnly_ = false;
    TimedText text_;
};

} // namespace tolvane::decode
