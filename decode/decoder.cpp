// SPDX-License-Identifier: MIT
#include "decoder.h"

#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {
using dsp::kPi;

// Kept while no tone is found, so that the first characters are not lost
// to the search; and the stretch after the lock that the speed is judged on.
constexpr double kHistorySeconds = 3.0;
constexpr double kAcquisitionSeconds = 5.0;
// Where no speed is found in them, they are looked at again this much
// later, the wait doubling up to the longest; past the longest stretch the
// oldest seconds go.
constexpr double kAcquireAgainSeconds = 1.0;
constexpr double kLongestAcquireAgainSeconds = 8.0;
constexpr double kLongestAcquisitionSeconds = 12.0;
// The sender starts where the power through a filter this long, over a
// window this long, first stands this far above the noise's; the
// acquisition starts this long before.
constexpr double kOnsetFilterSeconds = 0.160;
constexpr double kOnsetWindowSeconds = 0.5;
constexpr double kOnsetPowerRatio = 3.0;
constexpr double kBeforeOnsetSeconds = 0.5;
// The tone finder's first frames say little; this many before a lock.
constexpr int kFramesBeforeLock = 32;
// The running mean spans this share of a dit: near the matched filter's
// gain, with room for a sender who speeds up.
constexpr double kFilterDits = 0.8;
// Filters to start finding the speed from: matched to 60, 30, 15 and 7 wpm.
constexpr double kFirstFilterSeconds[] = {0.020, 0.040, 0.080, 0.160};
constexpr double kShortestDitSeconds = 0.018; // 66 wpm
constexpr double kLongestDitSeconds = 0.3;    // 4 wpm
// A speed is found where enough of the marks read at it fit a dot or a
// dash: noise read as fast keying fits about half.
constexpr int64_t kLeastFirstMarks = 12;
constexpr int64_t kLeastFirstFit = 4;
constexpr double kLeastFirstConsistency = 0.6;
constexpr double kFollowSeconds = 0.25;
constexpr int kDemodulateValues = 16;
// Samples are taken this many at a time, whatever the size of a feed.
constexpr std::size_t kFeedBlock = 4096;
// The speed is checked over the last seconds (more for a slow sender, up
// to the longest) where at least kRecheckMarks were read in them and fewer
// than kPoorFit of those fit a dot or a dash. A speed found there
// is taken if it is another speed (kSameSpeed, the log of the ratio: 30 %),
// fits at least kLeastFit marks, and, each read at its own speed, fits
// kBetterFit more than the speed followed.
constexpr double kRecheckSeconds = 5.0;
constexpr double kRecheckDits = 40;
constexpr double kRecheckLongestSeconds = 12.0;
constexpr int64_t kRecheckMarks = 8;
constexpr double kPoorFit = 0.6;
constexpr double kSameSpeed = 0.26;
constexpr int64_t kLeastFit = 8;
constexpr int64_t kBetterFit = 4;
constexpr int kMostSearchesSkipped = 15;
// The tone is followed only where it stands well out of the noise, and
// only this far from where it was found.
constexpr double kDriftSnr = 10.0;
constexpr double kDriftCorrection = 0.7;
// Below this signal to noise in the filter (a power ratio, about +7 dB in
// 500 Hz at 20 wpm) the keying is read whole, marks and gaps together.
constexpr double kReadWholeSnr = 100;

// One baseband value per 1 / 500 s: the noise on a value is the noise in
// the bandwidth SNR figures are quoted in.
static_assert(Decoder::kWorkRate / dsp::Demodulator::kDecimation == dsp::kSnrBandwidthHz);

int FilterLength(double ditSeconds, double rate) {
    return std::clamp(static_cast<int>(std::lround(kFilterDits * ditSeconds * rate)), 2,
                      dsp::KeyingDetector::kMaxLength);
}

} // namespace

Decoder::Decoder(const DecoderSettings &settings)
    : settings_(settings), adapter_({settings.sampleRate, kWorkRate}), finder_({kWorkRate, kLowestTone, kHighestTone}),
      history_(static_cast<std::size_t>(kHistorySeconds * kWorkRate)), demodulator_({kWorkRate, 0}),
      acquireAtSeconds_(kAcquisitionSeconds), acquireAgainSeconds_(kAcquireAgainSeconds),
      timing_(1.0 / kWorkRate * dsp::Demodulator::kDecimation, settings.wpm) {}

Decoder::~Decoder() = default;

void Decoder::FeedSamples(const float *samples, std::size_t count) {
    if (decisionsOnly_ || count == 0) {
        return;
    }
    samplesFed_ = true;
    for (std::size_t done = 0; done < count; done += kFeedBlock) {
        const std::size_t n = std::min(kFeedBlock, count - done);
        guard_.Process(samples + done, n, guarded_);
        adapter_.Process(guarded_.data(), n, adapted_);
        Work(adapted_.data(), adapted_.size());
    }
    CollectText();
}

void Decoder::FeedDecisions(const uint8_t *decisions, std::size_t count) {
    if (samplesFed_) {
        return; // a stream of samples already
    }
    if (!decisionsOnly_) {
        decisionsOnly_ = true;
        timing_ = TimingDecoder(1.0 / settings_.sampleRate, settings_.wpm);
    }
    for (std::size_t i = 0; i < count;) {
        // Runs of one kind in one step: a trace is mostly long silences.
        std::size_t end = i + 1;
        while (end < count && (decisions[end] != 0) == (decisions[i] != 0)) {
            ++end;
        }
        timing_.TickRun(decisions[i] != 0, static_cast<int64_t>(end - i));
        i = end;
    }
    CollectText();
}

void Decoder::Work(const float *samples, std::size_t count) {
    if (!locked_ && settings_.toneHz > 0) {
        Lock(settings_.toneHz);
    }
    if (!locked_) {
        Search(samples, count);
        return;
    }
    Demodulate(samples, count);
}

// Before a tone is found every sample goes to the finder and to the history,
// until the finder is sure; the rest of the block is then demodulated.
void Decoder::Search(const float *samples, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !locked_) {
        const std::size_t used = std::min(count - done, finder_.UntilFrame());
        finder_.Process(samples + done, used, frames_);
        history_.Push(samples + done, used);
        done += used;
        if (!frames_.empty() && finderFrames_++ >= kFramesBeforeLock) {
            const dsp::ToneCandidate best = frames_.back();
            if (best.score > finder_.SignalScore()) {
                Lock(best.hz);
            }
        }
    }
    if (done < count) {
        Demodulate(samples + done, count - done);
    }
}

void Decoder::Lock(double toneHz) {
    locked_ = true;
    lockedTone_ = toneHz;
    demodulator_.SetTone(toneHz);
    // What came before the lock, oldest first.
    history_.ForEachRun([this](const float *held, std::size_t count) { Demodulate(held, count); });
    history_.Release();
}

// A few values' worth of samples at a time (far fewer than are heard
// between two looks at the tone): a tone moved while following holds for
// the values mixed after those in hand, and the detector's drift changes
// with them, not before.
void Decoder::Demodulate(const float *samples, std::size_t count) {
    constexpr auto kChunk = static_cast<std::size_t>(kDemodulateValues * dsp::Demodulator::kDecimation);
    static_assert(kFeedBlock % kChunk == 0, "a feed cut into blocks is mixed down in the same pieces");
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kChunk, count - done);
        demodulator_.Process(samples + done, n, baseband_);
        done += n;
        for (const dsp::Baseband value : baseband_) {
            if (acquired_) {
                Detect(value);
            } else {
                Hold(value);
            }
        }
        if (driftShift_ != 0) {
            if (detector_ != nullptr) {
                detector_->ShiftDrift(driftShift_);
            }
            driftShift_ = 0;
        }
    }
}

// Before the speed is found the values are held, and looked at now and
// then for it.
void Decoder::Hold(dsp::Baseband value) {
    acquisition_.push_back(value);
    const double rate = demodulator_.outputRate();
    if (static_cast<double>(acquisition_.size()) >= acquireAtSeconds_ * rate && !Acquire(false)) {
        // Looked at again with more seconds, less often as the search goes
        // on failing (a channel of noise alone); the oldest, which held no
        // sender, go once there are many.
        if (static_cast<double>(acquisition_.size()) >= kLongestAcquisitionSeconds * rate) {
            acquisition_.erase(acquisition_.begin(),
                               acquisition_.end() - static_cast<std::ptrdiff_t>(kAcquisitionSeconds * rate));
        }
        acquireAtSeconds_ = static_cast<double>(acquisition_.size()) / rate + acquireAgainSeconds_;
        acquireAgainSeconds_ = std::min(2 * acquireAgainSeconds_, kLongestAcquireAgainSeconds);
    }
}

// The speed sets the filter, and the filter the decisions the speed is
// judged from. From a few starting filters, each pair is refined in turn
// over the first seconds; the result whose marks best fall into dots and
// dashes is the one kept (in deep noise a short filter reads noise as
// fast keying; too long a filter runs marks together).
TimingDecoder Decoder::FindSpeed(const std::vector<dsp::Baseband> &baseband, int length) const {
    const double rate = demodulator_.outputRate();
    TimingDecoder found(1.0 / rate, 0);
    for (int round = 0; round < 4; ++round) {
        dsp::KeyingDetector probe({rate, length});
        probe.Prime(baseband.data(), baseband.size());
        TimingDecoder timing(1.0 / rate, 0);
        std::vector<dsp::KeyingDecision> decisions;
        probe.Process(baseband.data(), baseband.size(), decisions);
        for (const dsp::KeyingDecision &decision : decisions) {
            timing.Tick(decision.keyDown);
        }
        timing.Flush();
        if (timing.DitSeconds() <= 0) {
            break;
        }
        found = timing;
        const int refined = FilterLength(timing.DitSeconds(), rate);
        if (refined == length) {
            break;
        }
        length = refined;
    }
    return found;
}

// The best of the speeds found from each starting filter, judged by how
// well each reads the stretch held to it; none (a dit of 0) where nothing
// is read as keying at a plausible speed. `fit`, if given, takes how well
// the one found reads it (FitAtSpeed).
TimingDecoder Decoder::SearchSpeed(const std::vector<dsp::Baseband> &baseband, int64_t *fit) const {
    const double rate = demodulator_.outputRate();
    TimingDecoder best(1.0 / rate, 0);
    int64_t bestFit = 0;
    double bestJudged = 0;
    for (const double seconds : kFirstFilterSeconds) {
        const TimingDecoder found = FindSpeed(baseband, FilterLength(seconds / kFilterDits, rate));
        // Faster than any speed read is noise read as keying; slower, marks
        // run together by too long a filter.
        const double dit = found.DitSeconds();
        if (dit < kShortestDitSeconds || dit > kLongestDitSeconds) {
            continue;
        }
        double share = 0;
        const int64_t fitHere = FitAtSpeed(baseband, dit, &share);
        // Weighed by the share of the marks that fit: noise read at too
        // fast a speed adds marks of its own, some of which fit by chance.
        const double judged = static_cast<double>(fitHere) * share;
        if (best.DitSeconds() <= 0 || judged > bestJudged) {
            best = found;
            bestFit = fitHere;
            bestJudged = judged;
        }
    }
    if (fit != nullptr) {
        *fit = bestFit;
    }
    return best;
}

// Noise before the sender starts would be read as keying of its own, and
// the speed found from it: the acquisition starts a little before the
// power of the tone first shows. Power over a window half a second long,
// so that a burst of noise does not count; through a filter long enough
// that keying at any speed shows, however deep in noise.
void Decoder::TrimLeadingNoise() {
    const double rate = demodulator_.outputRate();
    const auto filter = static_cast<std::size_t>(kOnsetFilterSeconds * rate);
    if (acquisition_.size() <= filter) {
        return;
    }
    std::vector<double> power;
    power.reserve(acquisition_.size() - filter);
    std::complex<double> sum{0, 0};
    for (std::size_t i = 0; i < acquisition_.size(); ++i) {
        sum += std::complex<double>(acquisition_[i]);
        if (i >= filter) {
            sum -= std::complex<double>(acquisition_[i - filter]);
            power.push_back(std::norm(sum));
        }
    }
    // Through the filter the noise's power is exponential: its tenth
    // percentile is 0.105 of its mean (most of the first seconds being
    // noise where there is any before the sender).
    std::vector<double> sorted = power;
    const std::size_t tenth = sorted.size() / 10;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(tenth), sorted.end());
    const double noise = sorted[tenth] / 0.105;
    const auto window = static_cast<std::size_t>(kOnsetWindowSeconds * rate);
    double windowSum = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        windowSum += power[i];
        if (i >= window) {
            windowSum -= power[i - window];
        }
        if (i + 1 >= window && windowSum > kOnsetPowerRatio * noise * static_cast<double>(window)) {
            const std::size_t onset = i + 1 - window; // where the window begins, in the filter's output
            const auto keep = static_cast<std::size_t>(kBeforeOnsetSeconds * rate);
            if (onset > keep) {
                acquisition_.erase(acquisition_.begin(), acquisition_.begin() + static_cast<std::ptrdiff_t>(onset - keep));
            }
            return;
        }
    }
}

// Finds the speed on the first seconds and starts decoding them. Where no
// speed is read in them (noise before the sender starts) nothing starts,
// unless `anyway` (the input has ended), and false is returned.
bool Decoder::Acquire(bool anyway) {
    const double rate = demodulator_.outputRate();
    int length = FilterLength(settings_.wpm > 0 ? dsp::DitSeconds(settings_.wpm) : 0, rate);
    if (settings_.wpm <= 0) {
        TrimLeadingNoise();
        const TimingDecoder best = SearchSpeed(acquisition_);
        if (best.DitSeconds() > 0 && best.MarksRead() >= kLeastFirstMarks && best.Fit() >= kLeastFirstFit &&
            best.Consistency() >= kLeastFirstConsistency) {
            length = FilterLength(best.DitSeconds(), rate);
            timing_.AdoptSpeed(best);
        } else if (!anyway) {
            return false;
        } else {
            length = FilterLength(kFirstFilterSeconds[0] / kFilterDits, rate);
        }
    }
    detector_ = std::make_unique<dsp::KeyingDetector>(dsp::KeyingDetectorSettings{rate, length});
    detector_->Prime(acquisition_.data(), acquisition_.size());
    acquired_ = true;
    // These values were mixed down before any drift was heard: the tone
    // is followed from the ones that come after.
    replaying_ = true;
    for (const dsp::Baseband value : acquisition_) {
        Detect(value);
    }
    replaying_ = false;
    acquisition_.clear();
    acquisition_.shrink_to_fit();
    return true;
}

// Where the marks of the last seconds mostly fit neither a dot nor a dash
// the speed may be wrong (found on a stretch that was mostly noise, or a
// new sender on the channel): it is searched for afresh on those seconds,
// and taken if it reads them clearly better than the speed followed.
void Decoder::RecheckSpeed() {
    const int64_t marks = timing_.MarksRead() - checkedMarks_;
    const int64_t fitting = timing_.MarksFitting() - checkedFitting_;
    checkedMarks_ = timing_.MarksRead();
    checkedFitting_ = timing_.MarksFitting();
    if (settings_.wpm > 0 || marks < kRecheckMarks || fitting >= kPoorFit * static_cast<double>(marks)) {
        return;
    }
    // Searches that find nothing better (a channel of noise, read as
    // keying) come less and less often.
    if (searchesToSkip_ > 0) {
        --searchesToSkip_;
        return;
    }
    searchesToSkip_ = std::min(2 * searchesToSkip_ + 1, kMostSearchesSkipped);
    const std::size_t span = std::min(recent_.size(), static_cast<std::size_t>(sinceRecheck_));
    std::vector<dsp::Baseband> recent(span);
    for (std::size_t i = 0; i < span; ++i) {
        recent[i] = recent_.Newest(span - 1 - i);
    }
    int64_t fitFound = 0;
    const TimingDecoder found = SearchSpeed(recent, &fitFound);
    const double dit = timing_.DitSeconds();
    // A few marks (of a slow sender, or noise) say too little.
    if (found.DitSeconds() <= 0 || found.Fit() < kLeastFit || dit <= 0 ||
        std::abs(std::log(found.DitSeconds() / dit)) < kSameSpeed) {
        return;
    }
    const int64_t fitFollowed = FitAtSpeed(recent, dit);
    if (fitFound < fitFollowed + kBetterFit) {
        return;
    }
    detector_->SetLength(FilterLength(found.DitSeconds(), demodulator_.outputRate()));
    timing_.AdoptSpeed(found);
    searchesToSkip_ = 0;
}

// How well a speed reads a stretch of baseband: the marks that fit a dot
// or a dash at it, less those that do not, read through its filter.
// `share`, if given, takes the share of the marks read that fit.
int64_t Decoder::FitAtSpeed(const std::vector<dsp::Baseband> &baseband, double ditSeconds, double *share) const {
    const double rate = demodulator_.outputRate();
    dsp::KeyingDetector probe({rate, FilterLength(ditSeconds, rate)});
    probe.Prime(baseband.data(), baseband.size());
    TimingDecoder timing(1.0 / rate, dsp::WpmOfDit(ditSeconds));
    std::vector<dsp::KeyingDecision> decisions;
    probe.Process(baseband.data(), baseband.size(), decisions);
    for (const dsp::KeyingDecision &decision : decisions) {
        timing.Tick(decision.keyDown);
    }
    timing.Flush();
    if (share != nullptr) {
        *share = timing.Consistency();
    }
    return timing.Fit();
}

void Decoder::Detect(dsp::Baseband value) {
    const double rate = demodulator_.outputRate();
    if (recent_.capacity() == 0) {
        recent_ = dsp::Ring<dsp::Baseband>(static_cast<std::size_t>(kRecheckLongestSeconds * rate));
    }
    recent_.Push(value);
    // Long enough for a slow sender's marks to say something.
    const double seconds = std::clamp(kRecheckDits * timing_.DitSeconds(), kRecheckSeconds, kRecheckLongestSeconds);
    if (++sinceRecheck_ >= static_cast<int64_t>(seconds * rate)) {
        RecheckSpeed();
        sinceRecheck_ = 0;
    }
    // One value at a time: the speed checked above may change the filter
    // for the next.
    detector_->Process(&value, 1, decisions_);
    const dsp::KeyingDecision &decision = decisions_.front();
    SoftDecision soft;
    if (decision.noiseVariance > 0) {
        const double weight = decision.mark / decision.noiseVariance;
        soft.weighted = decision.value * static_cast<float>(weight);
        soft.energy = static_cast<float>(decision.mark * weight);
    }
    // Reading the keying whole pays where noise cuts marks; where it does
    // not, the marks' own lengths are the better guide (a hand's timing).
    timing_.Tick(decision.keyDown, soft, decision.snrInFilter < kReadWholeSnr);
    if (++sinceFollow_ >= static_cast<int64_t>(kFollowSeconds * demodulator_.outputRate())) {
        sinceFollow_ = 0;
        FollowSpeedAndTone();
    }
}

void Decoder::FollowSpeedAndTone() {
    const double rate = demodulator_.outputRate();
    if (settings_.wpm <= 0 && timing_.DitSeconds() > 0) {
        const int target = FilterLength(timing_.DitSeconds(), rate);
        if (std::abs(target - detector_->length()) >= std::max(1, detector_->length() / 6)) {
            detector_->SetLength(target);
        }
    }
    if (!replaying_ && driftShift_ == 0 && detector_->SnrInFilter() > kDriftSnr) {
        // Most of the offset heard is corrected, and taken off what was
        // heard, so that it is not corrected again.
        const double offsetHz = detector_->phaseDrift() * rate / (2 * kPi);
        const double tone = std::clamp(demodulator_.tone() + kDriftCorrection * offsetHz,
                                       lockedTone_ - settings_.maxDriftHz, lockedTone_ + settings_.maxDriftHz);
        driftShift_ = (demodulator_.tone() - tone) * 2 * kPi / rate;
        demodulator_.SetTone(tone);
    }
}

void Decoder::Flush() {
    adapter_.Flush(adapted_);
    if (!adapted_.empty()) {
        Work(adapted_.data(), adapted_.size());
    }
    if (!decisionsOnly_ && !locked_ && finderFrames_ > 0 &&
        finder_.Best().score > finder_.SignalScore()) {
        Lock(finder_.Best().hz); // a short recording: judged on what there is
    }
    if (locked_ && !acquired_ && !acquisition_.empty()) {
        Acquire(true);
    }
    if (detector_ != nullptr) {
        for (int i = 0; i < detector_->delay(); ++i) {
            Detect({0, 0}); // the detector judges late: silence brings out the last values
        }
    }
    timing_.Flush();
    CollectText();
}

void Decoder::CollectText() { text_ += timing_.TakeText(); }

DecoderStatus Decoder::Status() const {
    DecoderStatus status;
    status.wpm = settings_.wpm > 0 ? settings_.wpm : timing_.Wpm();
    status.signalFound = timing_.HasDecoded() && (decisionsOnly_ || locked_);
    status.consistency = timing_.Consistency();
    status.marks = timing_.MarksRead();
    status.badSamples = guard_.repaired();
    if (locked_) {
        status.toneHz = demodulator_.tone();
    }
    if (detector_ != nullptr) {
        status.keyDown = detector_->keyDown();
        // The baseband holds half the tone's amplitude.
        status.levelDbfs = 20 * std::log10(std::max(2 * detector_->markLevel(), 1e-6));
        const double snr = detector_->SnrInFilter() / detector_->length();
        status.snrDb = snr > 0 ? 10 * std::log10(snr) : 0;
    }
    return status;
}

} // namespace tolvane::decode
