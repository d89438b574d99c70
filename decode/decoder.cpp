// SPDX-License-Identifier: MIT
#include "decoder.h"

#include "tone_turn.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {
using dsp::kPi;

// Kept while no tone is found, so that the first characters are not lost
// to the search; and the stretch after the lock that the speed is judged on.
constexpr double kHistorySeconds = 3.0;
// Keying too weak for the finder's bar (below 0 dB at 20 wpm) is taken
// where the finder's best has swung more than kWeakSignalScore (noise's
// best, settled, stays near 0.45) on one tone, within kSteadyHz, and
// kSteadyMargin times as much as anything elsewhere, for kSteadySeconds
// (twice the finder's memory); the history then reaches back over those
// seconds to the first characters.
constexpr double kWeakSignalScore = 0.5;
constexpr double kSteadyHz = 10;
constexpr double kSteadyMargin = 1.25;
constexpr double kSteadySeconds = 4.0;
constexpr double kSteadyHistorySeconds = kSteadySeconds + kHistorySeconds;
constexpr double kAcquisitionSeconds = 5.0;
// Where no speed is found in them, they are looked at again this much
// later, the wait doubling up to the longest; past the longest stretch the
// oldest seconds go.
constexpr double kAcquireAgainSeconds = 1.0;
constexpr double kLongestAcquireAgainSeconds = 8.0;
constexpr double kLongestAcquisitionSeconds = 12.0;
// The tone finder's first frames say little; this many before a lock.
constexpr int kFramesBeforeLock = 32;
constexpr double kFollowSeconds = 0.25;
constexpr int kDemodulateValues = 16;
// A value whose noise is less than this share the noise's slow level is
// heard through a crash.
constexpr float kLoudShare = 0.5f;
// The samples those values are mixed from: the grid, counted from the
// start, on which the decoder's state changes take effect.
constexpr auto kChunk = static_cast<std::size_t>(kDemodulateValues * dsp::Demodulator::kDecimation);
constexpr int64_t kWatchDecidedSamples = 4096;
static_assert(kWatchDecidedSamples % kChunk == 0, "decided at the start of a chunk");
// Samples are taken this many at a time, whatever the size of a feed.
constexpr std::size_t kFeedBlock = 4096;
// While the signal followed is not clearly there, or has paused (kPauseDits
// below) until it keys kWatchMarks fitting marks again and the finder has
// heard kFramesBeforeRelock frames meanwhile, the finder listens again.
// The marks read are looked at a quarter second apart, over the last
// twelve looks (3 s): the signal is gone where none fits, or fewer than
// kWatchFit of at least kWatchMarks; it is confirmed where kConfirmFit of
// them fit at a plausible speed (5-60 wpm, with kPlausibleShare's room).
// Once the finder has heard kFramesBeforeRelock frames (its memory), the
// decoder starts over on a tone more than kOtherToneHz away that swings
// kRelockMargin times as much as the one followed, or on the one followed
// where the detector heard no mark at all for kFramesBeforeRelock frames
// since it was gone (the finder, which heard the last marks of the one
// followed through a pause, hears afresh from then). The history holds the seconds
// the new sender may have been keying before that: those looked at and
// those the finder takes.
constexpr double kWatchHistorySeconds = 4.5;
constexpr int64_t kWatchMarks = 6;
constexpr double kWatchFit = 0.5;
constexpr double kConfirmFit = 0.75;
constexpr double kPlausibleShare = 0.9;
constexpr int kFramesBeforeRelock = 64;
constexpr double kOtherToneHz = 60;
constexpr double kRelockMargin = 1.5;
// Where the last marks fit poorly above this signal to noise in the filter
// (a power ratio, +30 dB), the filter is this share of the one matched to
// the speed, for this many follows.
constexpr double kLookFasterSnr = 1000;
constexpr int kLookFasterShare = 2;
constexpr int kLookFasterFollows = 8;
// The filter is set to the speed followed again once off by this share.
constexpr int kFilterOffShare = 6;
// The tone is followed only where it stands well out of the noise, and
// only this far from where it was found.
constexpr double kDriftSnr = 10.0;
constexpr double kDriftCorrection = 0.7;
// Below this signal to noise in the filter (a power ratio, about +7 dB in
// 500 Hz at 20 wpm) the keying is read whole, marks and gaps together.
constexpr double kReadWholeSnr = 100;
// The values the held text was read from are kept this long at most: past
// it the text is let go as read. The held text is judged kHeldGapDits into
// each gap between characters: where no more than one in kHeldMisfits of
// its marks misfit (or there are none), it is let go. Otherwise another
// speed is looked for once kLeastHeldMarks are held and again after
// kMoreHeldMarks more, twice as many after each search, taken if it fits kLeastHeldFit marks and
// kBetterHeldFit more than the speed followed; after kMostHeldMarks with
// no other speed found, the text is let go. A silence of kSlideSeconds
// with no mark since the held text began moves its beginning on.
constexpr double kHeldSeconds = 10.0;
constexpr double kHeldGapDits = 2.0;
constexpr int64_t kHeldMisfits = 4;
constexpr int64_t kLeastHeldMarks = 4;
constexpr int64_t kMoreHeldMarks = 3;
constexpr int64_t kLeastHeldFit = 8;
constexpr int64_t kBetterHeldFit = 3;
// Of the marks it reads, the share another speed fits (noise, or a sender
// on another tone heard faintly, reads as keying that fits loosely).
constexpr double kHeldConsistency = 0.8;
constexpr int64_t kMostHeldMarks = 30;
constexpr double kSlideSeconds = 1.5;
// The values one by one show kRawMarksShare times the marks read and
// kRawMarksMore (each run of at least kRawRunValues): the marks misfit.
constexpr int64_t kRawMarksShare = 2;
constexpr int64_t kRawMarksMore = 3;
constexpr int kRawRunValues = 3;
// The speed followed has moved this far (the log of the ratio) since the
// held text began: it is read again at the speed now followed.
constexpr double kHeldSpeedMoved = 0.2;
constexpr int64_t kBetterMovedFit = 2;
// A gap this long is a pause: whoever keys next, the speed is looked at
// again once kPauseHeldMarks are held after it, and another taken where it
// fits kLeastTurnFit of them and kBetterTurnFit more than the speed
// followed (a new turn has few marks yet, and the speed followed read
// them through the last sender's levels).
constexpr double kPauseDits = 10;
constexpr int64_t kPauseHeldMarks = 8;
constexpr int64_t kLeastTurnFit = 5;
constexpr int64_t kBetterTurnFit = 2;
// Read on at the speed followed, the turn is another sender's where its
// speed is this far from the one before the pause (the log of the ratio,
// 30 %), or its marks' level (3 dB): a new line.
constexpr double kOtherSpeed = 0.26;
constexpr double kOtherLevel = 0.35;
// A sender after a pause this far off the tone followed (and no further
// than another tone) has the tone moved to his.
constexpr double kRetuneHz = 8;
// A speed found for a new turn is checked against one this many times as
// slow (its first marks may be all dots).
constexpr double kSlowerReading = 2;
// The first marks say how far off the tone found they are where the turn
// from value to value holds this steady over them (noise turns anywhere).
constexpr double kSteadyTurn = 0.8;
// Where the ticks were heard is kept this long: no character is held longer.
constexpr double kTickRunsKeptSeconds = 60;
// Longer than any stretch of values held before they are detected.
constexpr double kFilledKeptSeconds = 30;
// The keying is read whole while the blanker has filled this many
// stretches in the last seconds: static crashes, not a lone click (within
// the first seconds, their share of them, but never fewer than two).
constexpr std::size_t kCrashesHeard = 3;
constexpr double kCrashesSeconds = 3.0;
constexpr std::size_t kLeastCrashesHeard = 2;
// Among crashes the speed is held once this many marks have been read.
constexpr int64_t kMarksBeforeSpeedHeld = 60;

// One baseband value per 1 / 500 s: the noise on a value is the noise in
// the bandwidth SNR figures are quoted in.
static_assert(Decoder::kWorkRate / dsp::Demodulator::kDecimation == dsp::kSnrBandwidthHz);

// std::abs(value) > level, the same answer without the cost of a hypotf a
// value: the square of the magnitude (exact enough in double) settles it
// but within a millionth of the level, where the magnitude itself is
// taken, as rounded to a float.
bool MagnitudeAbove(const dsp::Baseband &value, double level) {
    const double re = value.real();
    const double im = value.imag();
    const double norm = re * re + im * im;
    const double square = level * level;
    if (level >= 0 && norm > square * (1 + 1e-6)) {
        return true;
    }
    if (level >= 0 && norm < square * (1 - 1e-6)) {
        return false;
    }
    return std::abs(value) > level;
}

// std::abs(std::log(ratio)) >= bound, for a bound above 0, without the
// log where the ratio lies between 1 / (1 + bound) and 1 + bound: there
// the log lies within log(1 + bound) of 0, short of the bound by about
// bound^2 / 2, far more than any rounding.
bool LogRatioAtLeast(double ratio, double bound) {
    if (ratio > 1 / (1 + bound) && ratio < 1 + bound) {
        return false;
    }
    return std::abs(std::log(ratio)) >= bound;
}

} // namespace

Decoder::Decoder(const DecoderSettings &settings)
    : settings_(settings), adapter_({settings.sampleRate, kWorkRate, kHighestTone}), finder_({kWorkRate, kLowestTone, kHighestTone}),
      history_(static_cast<std::size_t>(kSteadyHistorySeconds * kWorkRate)), demodulator_({kWorkRate, 0}),
      acquireAtSeconds_(kAcquisitionSeconds), acquireAgainSeconds_(kAcquireAgainSeconds),
      speedCheck_(demodulator_.outputRate()), timing_(1.0 / kWorkRate * dsp::Demodulator::kDecimation, settings.wpm,
              static_cast<morse::Alphabet>(settings.alphabet)),
      heldValues_(static_cast<std::size_t>(kHeldSeconds * demodulator_.outputRate())),
      heldAts_(static_cast<std::size_t>(kHeldSeconds * demodulator_.outputRate())) {
    fillsHeard_ = dsp::Ring<int64_t>(kCrashesHeard);
}

Decoder::~Decoder() = default;

void Decoder::FeedSamples(const float *samples, std::size_t count) {
    if (decisionsOnly_ || count == 0) {
        return;
    }
    samplesFed_ = true;
    for (std::size_t done = 0; done < count; done += kFeedBlock) {
        const std::size_t n = std::min(kFeedBlock, count - done);
        const float *guarded = guard_.Pass(samples + done, n, guarded_); // as fed, as a rule
        if (adapter_.passesThrough()) {
            Blank(guarded, n); // not copied again
            continue;
        }
        adapter_.Process(guarded, n, adapted_);
        Blank(adapted_.data(), adapted_.size());
    }
    CollectText();
}

void Decoder::FeedDecisions(const uint8_t *decisions, std::size_t count) {
    if (samplesFed_) {
        return; // a stream of samples already
    }
    if (!decisionsOnly_) {
        decisionsOnly_ = true;
        timing_ = TimingDecoder(1.0 / settings_.sampleRate, settings_.wpm, static_cast<morse::Alphabet>(settings_.alphabet));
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

// Static crashes go before anything narrow hears them.
// Not in a skimmer's band, whose audio is the skimmer's own channel (no
// receiver's AGC before it).
void Decoder::Blank(const float *samples, std::size_t count) {
    if (settings_.neighbours) {
        BlankUndone(samples, count);
        return;
    }
    // An AGC shows itself only through crashes: past the first seconds,
    // it is watched for (and paid for) only once the blanker has heard
    // one; watched again from scratch, the windows seen before are long
    // gone.
    const bool watch = agcUndo_.agc() || blanker_.blanked() > 0 ||
                       agcWatched_ < static_cast<int64_t>(kAgcWatchSeconds * kWorkRate);
    if (!watch) {
        agcPaused_ = true;
        BlankUndone(samples, count);
        return;
    }
    if (agcPaused_) {
        agcUndo_.Reset();
        agcPaused_ = false;
    }
    agcWatched_ += static_cast<int64_t>(count);
    agcUndo_.Process(samples, count, undone_);
    BlankUndone(undone_.data(), undone_.size());
}

void Decoder::BlankUndone(const float *samples, std::size_t count) {
    std::size_t given = 0;
    const float *blanked = blanker_.Pass(samples, count, blanked_, given);
    KeepFilled();
    Work(blanked, given);
}

// The blanker's output is all that Work is given, in order: a sample's
// place in the one is its place in the other.
void Decoder::KeepFilled() {
    blanker_.TakeFilled(filling_);
    filled_.insert(filled_.end(), filling_.begin(), filling_.end());
    const auto kept = static_cast<int64_t>(kFilledKeptSeconds * kWorkRate);
    while (!filled_.empty() && filled_.front().end < workAt_ - kept) {
        filled_.pop_front();
    }
}

// The stretch the blanker filled or heard through a crash's tail that the
// baseband value heard at `at` (its last sample) lies in, by the middle of
// its samples; none (as a rule: nothing filled for a while).
const dsp::NoiseBlanker::Span *Decoder::FilledAt(int64_t at) const {
    const int64_t middle = at - dsp::Demodulator::kDecimation / 2;
    if (filled_.empty() || middle >= filled_.back().end) {
        return nullptr;
    }
    const auto after = std::upper_bound(filled_.begin(), filled_.end(), middle,
                                        [](int64_t t, const dsp::NoiseBlanker::Span &s) { return t < s.begin; });
    if (after == filled_.begin() || middle >= std::prev(after)->end) {
        return nullptr;
    }
    return &*std::prev(after);
}

// How much of the baseband value heard at `at` was heard: 0 filled by the
// blanker, less than 1 under a crash's tail (the share of its noise that
// is the noise around).
float Decoder::Heard(int64_t at) const {
    const dsp::NoiseBlanker::Span *span = FilledAt(at);
    return span != nullptr ? static_cast<float>(span->heard) : 1.0f;
}

// The crashes the blanks took out of the `count` samples about to be mixed down
// (from `at` on), mixed down as they will be: the demodulator's copy, from
// where it stands, given the crashes alone. Only pieces that hold a blank
// cost the second mixing.
void Decoder::KeepCrashes(std::size_t count, int64_t at) {
    const int64_t end = at + static_cast<int64_t>(count);
    if (filled_.empty() || filled_.back().end <= at) {
        return;
    }
    crashPiece_.assign(count, 0.0f);
    bool any = false;
    const auto first = std::upper_bound(filled_.begin(), filled_.end(), at,
                                        [](int64_t t, const dsp::NoiseBlanker::Span &s) { return t < s.end; });
    for (auto span = first; span != filled_.end() && span->begin < end; ++span) {
        const int64_t from = std::max(at, span->begin);
        const int64_t to = std::min(end, span->begin + static_cast<int64_t>(span->crash.size()));
        for (int64_t t = from; t < to; ++t) {
            crashPiece_[static_cast<std::size_t>(t - at)] = span->crash[static_cast<std::size_t>(t - span->begin)];
            any = true;
        }
    }
    if (!any) {
        return;
    }
    // Samples mixed down again (a replay after the tone was found, perhaps
    // at another tone): the crashes of their values are mixed again too.
    while (!crashed_.empty() && crashed_.back().at > at) {
        crashed_.pop_back();
    }
    dsp::Demodulator copy = demodulator_;
    copy.Process(crashPiece_.data(), count, crashBaseband_);
    int64_t valueAt = end - static_cast<int64_t>(crashBaseband_.size()) * dsp::Demodulator::kDecimation;
    for (const dsp::Baseband &crash : crashBaseband_) {
        valueAt += dsp::Demodulator::kDecimation;
        if (crash != dsp::Baseband{0, 0} && (crashed_.empty() || crashed_.back().at < valueAt)) {
            crashed_.push_back({valueAt, crash});
        }
    }
    const auto kept = static_cast<int64_t>(kFilledKeptSeconds * kWorkRate);
    while (!crashed_.empty() && crashed_.front().at < at - kept) {
        crashed_.pop_front();
    }
}

// Whether any sample of the baseband value heard at `at` (its last
// sample) lies in a stretch the blanker filled.
bool Decoder::Filled(int64_t at) const {
    const int64_t first = at - dsp::Demodulator::kDecimation + 1;
    for (auto span = filled_.rbegin(); span != filled_.rend(); ++span) {
        if (span->end <= first) {
            break; // and every one before it
        }
        if (span->begin <= at && span->heard <= 0) {
            return true;
        }
    }
    return false;
}

// The values whose noise rose far over its slow level (a crash the
// blanker left, flattened by a receiver's AGC) are noted as stretches
// heard through that much more noise, as a crash's tail is; `end`: where
// the last of them ends.
void Decoder::NoteLoud(int64_t end, const std::vector<float> &heard) {
    int64_t at = end - static_cast<int64_t>(heard.size()) * dsp::Demodulator::kDecimation;
    for (const float share : heard) {
        const int64_t begin = at;
        at += dsp::Demodulator::kDecimation;
        if (share >= kLoudShare || Heard(at) < 1 || Filled(at)) {
            continue;
        }
        dsp::NoiseBlanker::Span span;
        span.begin = begin;
        span.end = at;
        span.heard = share;
        const auto after = std::upper_bound(filled_.begin(), filled_.end(), begin,
                                            [](int64_t t, const dsp::NoiseBlanker::Span &s) { return t < s.begin; });
        filled_.insert(after, span);
    }
}

// A whole chunk of the grid at a time (the rest held for the next call),
// so that what the decoder does next (search, watch, demodulate, move the
// tone or the drift) changes at the same sample however a host cuts its
// feed and wherever the blanker holds samples back.
void Decoder::Work(const float *samples, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t room = kChunk - static_cast<std::size_t>(workAt_ % static_cast<int64_t>(kChunk));
        const std::size_t n = std::min(room - partChunk_.size(), count - done);
        if (partChunk_.empty() && n == room) {
            WorkChunk(samples + done, n);
        } else {
            partChunk_.insert(partChunk_.end(), samples + done, samples + done + n);
            if (partChunk_.size() == room) {
                WorkChunk(partChunk_.data(), room);
                partChunk_.clear();
            }
        }
        done += n;
    }
}

// The end of the input: the part of a chunk held is all there is of it.
void Decoder::WorkHeldPart() {
    if (!partChunk_.empty()) {
        WorkChunk(partChunk_.data(), partChunk_.size());
        partChunk_.clear();
    }
}

void Decoder::WorkChunk(const float *samples, std::size_t count) {
    const int64_t at = workAt_;
    workAt_ += static_cast<int64_t>(count);
    if (!locked_ && settings_.toneHz > 0) {
        Lock(settings_.toneHz, at, kHistorySeconds);
    }
    if (!locked_) {
        Search(samples, count, at);
        return;
    }
    if (runaway_) {
        runaway_ = false;
        confirmed_ = false;
        history_ = dsp::Ring<float>(0); // what came before is the noise read
        Relock(demodulator_.tone(), at);
    }
    // Whether to watch for another sender is decided every half second:
    // a pause or a sender gone is judged on that much.
    if (at % kWatchDecidedSamples == 0) {
        const bool watch = settings_.toneHz <= 0 && (!acquired_ || followedGone_ || pauseWatch_);
        if (watch && !watching_) {
            history_ = dsp::Ring<float>(static_cast<std::size_t>(kWatchHistorySeconds * kWorkRate));
            watchFrames_ = 0;
            silentFrames_ = 0;
        }
        watching_ = watch;
    }
    if (watching_) {
        Watch(samples, count, at);
        return;
    }
    Demodulate(samples, count, at);
}

// The finder and the history hear the samples before they are
// demodulated, a frame at a time: where the finder hears keying on another
// tone, clearly more than on the one followed, the decoder starts over on
// it with the last seconds.
void Decoder::Watch(const float *samples, std::size_t count, int64_t at) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t used = std::min(count - done, finder_.UntilFrame());
        finder_.Process(samples + done, used, frames_);
        history_.Push(samples + done, used);
        Demodulate(samples + done, used, at + static_cast<int64_t>(done));
        done += used;
        if (frames_.empty()) {
            continue;
        }
        // Frames heard since the one followed was gone (or not yet found).
        if ((!acquired_ || followedGone_) && silentFrames_ == 0 && pauseWatch_) {
            // What the finder heard since the pause holds the last marks of
            // the one followed: a sender on his tone is looked for afresh.
            finder_.Reset();
            watchFrames_ = 0;
        }
        silentFrames_ = !acquired_ || followedGone_ ? silentFrames_ + 1 : 0;
        if (++watchFrames_ < kFramesBeforeRelock) {
            continue;
        }
        // Keying on another tone, clearly more than on the one followed; or
        // keying on it that the detector has heard nothing of for as long
        // (another sender, far weaker than the one before, taking his
        // turn).
        const dsp::ToneCandidate best = finder_.Best();
        const bool elsewhere = std::abs(best.hz - demodulator_.tone()) > kOtherToneHz;
        if (best.score > finder_.SignalScore() &&
            ((elsewhere && best.score > kRelockMargin * finder_.ScoreAt(demodulator_.tone())) ||
             (!elsewhere && followedSilent_ && silentFrames_ >= kFramesBeforeRelock))) {
            Relock(best.hz, at + static_cast<int64_t>(done));
        }
    }
}

// `at`: where the history ends.
void Decoder::Relock(double toneHz, int64_t at) {
    timing_.Reset();
    if (!confirmed_) {
        DropText(); // read from noise
    } else {
        // What the history holds is read again on the new tone.
        TakeTimingText();
        const int64_t historyFrom = at - static_cast<int64_t>(history_.size());
        const auto again =
            std::find_if(heldText_.starts.begin(), heldText_.starts.end(),
                         [&](const TimedText::Start &start) { return WorkAtTick(start.at) >= historyFrom; });
        if (again != heldText_.starts.end()) {
            heldText_.SplitOff(again->offset);
        }
        ReleaseHeld();
    }
    HoldFromNow();
    afterPause_ = false; // the new tone's speed and levels are found afresh
    confirmed_ = false;
    detector_.reset();
    acquired_ = false;
    acquisition_.clear();
    acquireAtSeconds_ = kAcquisitionSeconds;
    acquireAgainSeconds_ = kAcquireAgainSeconds;
    speedCheck_ = SpeedCheck(demodulator_.outputRate());
    sinceFollow_ = 0;
    lookFaster_ = 0;
    driftShift_ = 0;
    lookCount_ = 0;
    followedGone_ = false;
    followedSilent_ = false;
    pauseWatch_ = false;
    watchFrames_ = 0;
    silentFrames_ = 0;
    lockedTone_ = toneHz;
    demodulator_.SetTone(toneHz);
    Replay(history_, at);
}

// The samples held, which end at `end`, demodulated oldest first.
void Decoder::Replay(const dsp::Ring<float> &held, int64_t end) {
    int64_t at = end - static_cast<int64_t>(held.size());
    held.ForEachRun([&](const float *samples, std::size_t n) {
        Demodulate(samples, n, at);
        at += static_cast<int64_t>(n);
    });
}

// A look, now and then, at how the marks of the signal followed read:
// none fitting a dot or a dash over the last seconds, or few of many, and
// it is gone (or was never there).
void Decoder::LookAtFollowed() {
    const auto [read, fitting] = looks_.Oldest(); // a real look once all are held
    looks_.Push({timing_.MarksRead(), timing_.MarksFitting()});
    lookCount_ = std::min(lookCount_ + 1, looks_.capacity());
    const int64_t marks = timing_.MarksRead() - read;
    const int64_t fit = timing_.MarksFitting() - fitting;
    followedSilent_ = lookCount_ == looks_.capacity() && marks == 0;
    followedGone_ = lookCount_ == looks_.capacity() &&
                    (fit == 0 || (marks >= kWatchMarks && static_cast<double>(fit) < kWatchFit * static_cast<double>(marks)));
    // Text read while the marks fit poorly is noise read as keying; the
    // signal is confirmed where they fit well.
    if (!confirmed_ && followedGone_) {
        DropText();
    }
    confirmed_ = confirmed_ || (lookCount_ == looks_.capacity() && marks >= kWatchMarks && PlausibleSpeed() &&
                                static_cast<double>(fit) >= kConfirmFit * static_cast<double>(marks));
    // Noise read as keying speeds the reading up, and the faster it reads
    // the more noise it reads: past any sender's speed, what it reads is
    // noise, and the speed is found afresh on the same tone.
    runaway_ = settings_.wpm <= 0 && timing_.DitSeconds() > 0 && !PlausibleSpeed();
}

// Before a tone is found every sample goes to the finder and to the history,
// until the finder is sure; the rest of the block is then demodulated.
void Decoder::Search(const float *samples, std::size_t count, int64_t at) {
    std::size_t done = 0;
    while (done < count && !locked_) {
        const std::size_t used = std::min(count - done, finder_.UntilFrame());
        finder_.Process(samples + done, used, frames_);
        history_.Push(samples + done, used);
        done += used;
        if (!frames_.empty() && finder_.Stepped()) {
            // The noise came up: the finder's first frames again, and what
            // came before the last frame says nothing of the
            // levels or the speed.
            finderFrames_ = 0;
            steadyFrames_ = 0;
            while (history_.size() > finder_.settings().fftSize) {
                history_.PopOldest();
            }
        }
        if (!frames_.empty() && finderFrames_++ >= kFramesBeforeLock) {
            const dsp::ToneCandidate best = finder_.Best();
            if (best.score > finder_.SignalScore() && !finder_.Rising()) {
                Lock(best.hz, at + static_cast<int64_t>(done), kHistorySeconds);
            } else if (Steady(best)) {
                Lock(best.hz, at + static_cast<int64_t>(done), kSteadyHistorySeconds);
            }
        }
    }
    if (done < count) {
        Demodulate(samples + done, count - done, at + static_cast<int64_t>(done));
    }
}

// Whether the finder's best, `best`, has stood out on one tone for long
// enough to be keying too weak for the finder's bar: noise's best wanders
// from bin to bin, and no noise bin swings that far for that long.
bool Decoder::Steady(const dsp::ToneCandidate &best) {
    if (finder_.Rising() || best.score <= kWeakSignalScore || std::abs(best.hz - steadyHz_) > kSteadyHz) {
        steadyHz_ = best.hz;
        steadyFrames_ = 0;
        return false;
    }
    const std::vector<dsp::ToneCandidate> peaks = finder_.Peaks(0, kOtherToneHz);
    const bool apart = peaks.size() < 2 || best.score >= kSteadyMargin * peaks[1].score;
    steadyFrames_ = apart ? steadyFrames_ + 1 : 0;
    return static_cast<double>(steadyFrames_ * finder_.settings().fftSize / 2) >= kSteadySeconds * kWorkRate;
}

// `at`: where the history ends; the last `seconds` of it are read.
void Decoder::Lock(double toneHz, int64_t at, double seconds) {
    while (static_cast<double>(history_.size()) > seconds * kWorkRate) {
        history_.PopOldest();
    }
    locked_ = true;
    lockedTone_ = toneHz;
    demodulator_.SetTone(toneHz);
    Replay(history_, at); // what came before the lock
    history_.Release();
}

// A few values' worth of samples at a time (far fewer than are heard
// between two looks at the tone): a tone moved while following holds for
// the values mixed after those in hand, and the detector's drift changes
// with them, not before.
// `at`: where the samples begin; each value is taken to be heard where
// the last sample it is made of was.
void Decoder::Demodulate(const float *samples, std::size_t count, int64_t at) {
    static_assert(kFeedBlock % kChunk == 0, "a feed cut into blocks is mixed down in the same pieces");
    // The pieces end on the grid wherever this call's samples begin (a
    // replay from the history starts anywhere).
    for (std::size_t done = 0; done < count;) {
        const auto into = static_cast<std::size_t>((at + static_cast<int64_t>(done)) % static_cast<int64_t>(kChunk));
        const std::size_t n = std::min(kChunk - into, count - done);
        KeepCrashes(n, at + static_cast<int64_t>(done));
        demodulator_.Process(samples + done, n, baseband_);
        // Behind a receiver's AGC: which values were filled by the blanker,
        // how far the noise rose under the others, and the gain the AGC
        // took given back. Not in a skimmer's band, where what lies beside
        // the tone is other signals' keying, no noise.
        if (!settings_.neighbours) {
            const int64_t end = at + static_cast<int64_t>(done + n);
            valueFilled_.resize(baseband_.size());
            valueHeard_.resize(baseband_.size());
            const int64_t first = end - static_cast<int64_t>(baseband_.size()) * dsp::Demodulator::kDecimation;
            if (filled_.empty() || filled_.back().end <= first) {
                std::fill(valueFilled_.begin(), valueFilled_.end(), uint8_t{0}); // (no blank so late)
            } else {
                for (std::size_t v = 0; v < baseband_.size(); ++v) {
                    valueFilled_[v] =
                        Filled(end - static_cast<int64_t>(baseband_.size() - 1 - v) * dsp::Demodulator::kDecimation);
                }
            }
            noiseRise_.Process(samples + done, n, baseband_.data(), baseband_.size(), valueFilled_.data(),
                               valueHeard_.data());
            if (noiseRise_.agc()) {
                NoteLoud(end, valueHeard_);
            }
        }
        int64_t valueAt = at + static_cast<int64_t>(done + n) -
                          static_cast<int64_t>(baseband_.size()) * dsp::Demodulator::kDecimation;
        for (const dsp::Baseband &value : baseband_) {
            valueAt += dsp::Demodulator::kDecimation;
            if (acquired_) {
                Detect(value, valueAt);
            } else {
                Hold(value, valueAt);
            }
        }
        if (driftShift_ != 0) {
            if (detector_ != nullptr) {
                detector_->ShiftDrift(driftShift_);
            }
            driftShift_ = 0;
        }
        done += n;
    }
}

// Before the speed is found the values are held, and looked at now and
// then for it.
void Decoder::Hold(const dsp::Baseband &value, int64_t at) {
    if (acquisition_.empty()) {
        acquisitionAt_ = at;
    }
    acquisition_.push_back(value);
    const double rate = demodulator_.outputRate();
    if (static_cast<double>(acquisition_.size()) >= acquireAtSeconds_ * rate && !Acquire(false)) {
        // Looked at again with more seconds, less often as the search goes
        // on failing (a channel of noise alone); the oldest, which held no
        // sender, go once there are many.
        if (static_cast<double>(acquisition_.size()) >= kLongestAcquisitionSeconds * rate) {
            const auto dropped = static_cast<std::ptrdiff_t>(acquisition_.size()) -
                                 static_cast<std::ptrdiff_t>(kAcquisitionSeconds * rate);
            acquisition_.erase(acquisition_.begin(), acquisition_.begin() + dropped);
            acquisitionAt_ += dropped * dsp::Demodulator::kDecimation;
        }
        acquireAtSeconds_ = static_cast<double>(acquisition_.size()) / rate + acquireAgainSeconds_;
        acquireAgainSeconds_ = std::min(2 * acquireAgainSeconds_, kLongestAcquireAgainSeconds);
    }
}

// A detector with a filter of `length` values, primed on `values` (the
// levels it starts from), and the marks' swing judged afresh.
void Decoder::NewDetector(int length, const std::vector<dsp::Baseband> &values) {
    // A mark faded far below a loud one is judged as a fade, beside
    // neighbours too: a skimmer's fading stations read far better so
    // (iq_skim_quality: fading CER 34 % to 24 %), and its steady ones,
    // whose gaps hold their neighbours' keying, read as before.
    detector_ = std::make_unique<dsp::KeyingDetector>(
        dsp::KeyingDetectorSettings{demodulator_.outputRate(), length, settings_.neighbours, true});
    swing_.Reset();
    detector_->Prime(values.data(), values.size());
    // Whether the marks flutter is known from the first marks on: the
    // values are heard once through a copy of the detector for the swing
    // alone, taken where it shows flutter (Rayleigh fading from the
    // first character; judged afresh, the first marks were read as
    // steady ones).
    dsp::KeyingDetector probe(*detector_);
    MarkSwing swing(demodulator_.outputRate());
    for (const dsp::Baseband &value : values) {
        const dsp::KeyingDecision decision = probe.Step(value);
        swing.Step(decision.keyDown, decision.mark);
        probe.SetCloseFollow(swing.Swings());
        probe.SetFlutter(swing.Flutters());
    }
    // Deep in noise the noise alone swings the first marks' levels, which
    // says nothing of fading there.
    if (swing.Flutters() && probe.SnrInFilter() >= kReadWholeSnr) {
        // The first seconds are heard again from their start.
        swing_ = swing;
        swing_.ForgetMarks();
    }
}

// Finds the speed on the first seconds and starts decoding them. Where no
// speed is read in them (noise before the sender starts) nothing starts,
// unless `anyway` (the input has ended), and false is returned.
bool Decoder::Acquire(bool anyway) {
    const double rate = demodulator_.outputRate();
    int length = FilterLength(settings_.wpm > 0 ? dsp::DitSeconds(settings_.wpm) : 0, rate);
    if (settings_.wpm <= 0) {
        const SpeedSearch search(rate);
        const std::size_t held = acquisition_.size();
        std::optional<TimingDecoder> first = search.FirstSpeed(acquisition_, settings_.foundKeying);
        if (first) {
            // The tone may have been found on the noise before the sender
            // (a receiver's filter shapes it into a hump), as far off his as
            // the finder could not tell apart: the values are turned to
            // his, the tone moves with them, and the speed is found again
            // on them, heard whole. A tone given stays.
            double steadiness = 0;
            const double turn = dsp::ToneTurn(acquisition_, &steadiness);
            const double offsetHz = turn * rate / (2 * kPi);
            if (settings_.toneHz <= 0 && steadiness >= kSteadyTurn && std::abs(offsetHz) >= kRetuneHz &&
                std::abs(offsetHz) <= kOtherToneHz) {
                dsp::Unturn(acquisition_, turn);
                lockedTone_ = std::clamp(demodulator_.tone() + offsetHz, kLowestTone, kHighestTone);
                demodulator_.SetTone(lockedTone_);
                if (std::optional<TimingDecoder> again = search.FirstSpeed(acquisition_, settings_.foundKeying)) {
                    first = std::move(again);
                }
            }
        }
        // The noise before the sender is dropped from the front.
        acquisitionAt_ += static_cast<int64_t>(held - acquisition_.size()) * dsp::Demodulator::kDecimation;
        if (first) {
            length = FilterLength(first->DitSeconds(), rate);
            timing_.AdoptSpeed(*first);
        } else if (!anyway) {
            return false;
        } else {
            length = search.FastestFilter();
        }
    }
    NewDetector(length, acquisition_);
    acquired_ = true;
    // These values were mixed down before any drift was heard: the tone
    // is followed from the ones that come after.
    replaying_ = true;
    int64_t at = acquisitionAt_;
    for (const dsp::Baseband value : acquisition_) {
        Detect(value, at);
        at += dsp::Demodulator::kDecimation;
    }
    replaying_ = false;
    acquisition_.clear();
    acquisition_.shrink_to_fit();
    return true;
}

// `at`: where the value was heard, noted for the tick it becomes.
void Decoder::Detect(const dsp::Baseband &value, int64_t at) {
    if (tickRuns_.empty() || std::abs(at - lastTickAt_ - dsp::Demodulator::kDecimation) > dsp::Demodulator::kDecimation) {
        tickRuns_.push_back({ticks_, at});
    }
    lastTickAt_ = at;
    ++ticks_;
    heldValues_.Push(value);
    heldAts_.Push(at);
    heldCount_ = std::min(heldCount_ + 1, heldValues_.capacity());
    if (settings_.wpm <= 0) {
        std::optional<TimingDecoder> found = speedCheck_.Push(value, timing_);
        // Before the signal is confirmed, a faster speed is noise read as
        // keying, not the sender's (a first speed of the sender's own, read
        // poorly deep in noise, went over to twice it and stayed there).
        if (found && !confirmed_ && Rereads() && !rereading_ && found->DitSeconds() < timing_.DitSeconds()) {
            found.reset();
        }
        if (found) {
            if (!confirmed_ && Rereads() && !rereading_) {
                // The first speed was wrong (noise read as fast keying won
                // the first seconds): what was read at it is dropped, and
                // the last seconds, this value with them, read again at the
                // sender's own speed.
                DropText();
                heldCount_ = heldValues_.size();
                Reread(*found, true);
                return;
            }
            detector_->SetLength(FilterLength(found->DitSeconds(), demodulator_.outputRate()));
            timing_.AdoptSpeed(*found);
        }
    }
    // One value at a time: the speed checked above may change the filter
    // for the next.
    const dsp::NoiseBlanker::Span *span = FilledAt(at);
    const float heard = span != nullptr ? static_cast<float>(span->heard) : 1.0f;
    const bool filled = heard <= 0;
    if (filled && !lastFilled_) {
        fillsHeard_.Push(at); // a new stretch filled
    }
    lastFilled_ = filled;
    dsp::Baseband crash{0, 0};
    float through = 0;
    if (filled) {
        const auto found = std::lower_bound(crashed_.begin(), crashed_.end(), at,
                                            [](const Crashed &c, int64_t t) { return c.at < t; });
        crash = found != crashed_.end() && found->at == at ? found->crash : dsp::Baseband{0, 0};
        const auto window = static_cast<std::size_t>(at - dsp::Demodulator::kDecimation / 2 - span->begin) /
                            blanker_.windowLength();
        through = window < span->through.size() ? span->through[window] : 0.0f;
    }
    const dsp::KeyingDecision decision = detector_->Step(value, heard, crash, through);
    // A value the blanker filled weighs as what came there, the crash
    // added back, through all the crash's noise (taken as weighing
    // nothing, a gap under a blank between two dots read as often a dash
    // as not; taken as the fill itself, or as noise, it was read as the
    // fill's guess). The fill still keys the detector, whose levels a
    // crash as it came would lift. One under a crash's tail weighs as
    // little as the noise there, many times the noise around, leaves it:
    // taken as unknown too, the tail lost the marks it hid but little of.
    SoftDecision soft = WeighedTick(decision.value, detector_->SoftMark(decision), decision.noiseVariance,
                                    decision.heard, decision.keyDown, decision.crash, decision.through);
    // Reading the keying whole pays where noise cuts marks; where it does
    // not, the marks' own lengths are the better guide (a hand's timing).
    // So does it among static crashes, whose blanks cut marks and fill
    // gaps that the marks' lengths cannot tell from the keying.
    // In the first seconds fewer have had the time to come: as many as the
    // seconds heard so far hold at that rate (two at the least: one may be
    // a click), so that the first words among crashes are read whole as
    // well (read by the marks' lengths, they came out three times as often
    // wrong as the rest).
    const auto crashWindow = static_cast<int64_t>(kCrashesSeconds * kWorkRate);
    std::size_t recentFills = 0;
    while (recentFills < fillsHeard_.size() && at - fillsHeard_.Newest(recentFills) < crashWindow) {
        ++recentFills;
    }
    // (Worked out only where it can matter: it costs more than the rest
    // of this together, on every value.)
    const auto fillsWanted = [&] {
        return at >= crashWindow ? fillsHeard_.capacity()
                                 : static_cast<std::size_t>(std::ceil(static_cast<double>(fillsHeard_.capacity()) *
                                                                      static_cast<double>(std::max<int64_t>(at, 1)) /
                                                                      static_cast<double>(crashWindow)));
    };
    const bool amongCrashes = recentFills >= kLeastCrashesHeard && recentFills >= fillsWanted();
    // So does it where the marks flutter (Rayleigh fading): a mark faded
    // to a fraction of its neighbours, or to nothing, while the key was
    // down is cut or lost by its length, where read whole it is weighed as
    // a mark of any level the timing around calls for. A crash's tail
    // swings the levels too, and is no fading. A skimmer's signals are
    // read so as well: their neighbours' keying does not make a steady
    // signal's marks flutter (no more phantoms, nor worse reading of the
    // steady stations, in iq_skim_quality), and a fading one reads better.
    swing_.Step(decision.keyDown, decision.mark);
    soft.faded = swing_.Flutters() && !amongCrashes;
    // Where the marks swing as in fast fading (or have not yet shown
    // whether they do), their level is followed close to the noise; not
    // among crashes, whose tails lift the peak of the marks nearby.
    detector_->SetCloseFollow(swing_.Swings() && !amongCrashes);
    // Where they flutter, a mark is judged against the peak of less than
    // a dot around it (a dot faded 10 dB below the dashes beside it keys).
    detector_->SetFlutter(soft.faded);
    // Among crashes a mark's length is the crash's as much as the sender's:
    // followed there, the speed drifted off the sender's. It is held once
    // the first marks have set it.
    timing_.HoldSpeed(amongCrashes && timing_.MarksRead() >= kMarksBeforeSpeedHeld);
    timing_.Tick(decision.keyDown, soft, decision.snrInFilter < kReadWholeSnr || amongCrashes || soft.faded, amongCrashes);
    CountRawMarks(value);
    upFor_ = decision.keyDown ? 0 : upFor_ + 1;
    gapJudged_ = gapJudged_ && !decision.keyDown;
    if (!rereading_ && Rereads() && timing_.DitSeconds() > 0) {
        const double rate = demodulator_.outputRate();
        if (!gapJudged_ && static_cast<double>(upFor_) >= kHeldGapDits * timing_.DitSeconds() * rate) {
            gapJudged_ = true;
            JudgeHeld(true);
        } else if (timing_.MarksRead() >= searchedMarks_ + searchWait_) {
            JudgeHeld(false); // a sender faster than the filter leaves few gaps that long
        } else if (static_cast<double>(upFor_) >= kSlideSeconds * rate && timing_.MarksRead() == holdMarks_) {
            // The detector judges late: the last of the silence stays, so
            // that the next mark, begun before it is heard, is all held.
            HoldFromNow();
            heldCount_ = std::min(static_cast<std::size_t>(upFor_ / 2), heldValues_.capacity());
        }
        if (static_cast<double>(upFor_) >= kPauseDits * timing_.DitSeconds() * rate) {
            if (!afterPause_) {
                // What is held is the last turn's: the next is held from
                // the pause on (the last of the silence with it), so that
                // it is read again on its own.
                HoldFromNow();
                heldCount_ = std::min(static_cast<std::size_t>(upFor_ / 2), heldValues_.capacity());
                pauseDit_ = timing_.DitSeconds();
                pauseLevel_ = detector_->markLevel();
            }
            afterPause_ = true;
            if (!pauseWatch_ && confirmed_) {
                pauseWatch_ = true;
                pauseWatchFitting_ = timing_.MarksFitting();
            }
        }
    }
    if (pauseWatch_ && watchFrames_ >= kFramesBeforeRelock && timing_.MarksFitting() >= pauseWatchFitting_ + kWatchMarks) {
        pauseWatch_ = false; // the one followed keys on, and the finder hears no other
    }
    if (++sinceFollow_ >= static_cast<int64_t>(kFollowSeconds * demodulator_.outputRate())) {
        sinceFollow_ = 0;
        FollowSpeedAndTone();
        LookAtFollowed();
    }
}

void Decoder::FollowSpeedAndTone() {
    const double rate = demodulator_.outputRate();
    if (settings_.wpm <= 0 && timing_.DitSeconds() > 0) {
        int target = FilterLength(timing_.DitSeconds(), rate);
        // A filter matched to the speed before runs together the marks of a
        // sender who sped up: where the last marks fit poorly far above the
        // noise, a filter of a share of it looks for a while.
        if (timing_.LastMarksFitPoorly() && detector_->SnrInFilter() >= kLookFasterSnr) {
            lookFaster_ = kLookFasterFollows;
        }
        if (lookFaster_ > 0) {
            --lookFaster_;
            target = std::max(2, target / kLookFasterShare);
        }
        if (std::abs(target - detector_->length()) >= std::max(1, detector_->length() / kFilterOffShare)) {
            detector_->SetLength(target);
        }
    }
    // After a pause the tone stays put until the next turn has been
    // judged: the values held from the pause are all mixed at one tone, so
    // that a new sender's offset from it is heard whole.
    if (!replaying_ && !afterPause_ && driftShift_ == 0 && detector_->SnrInFilter() > kDriftSnr) {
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
    Blank(adapted_.data(), adapted_.size());
    agcUndo_.Flush(undone_);
    BlankUndone(undone_.data(), undone_.size());
    blanker_.Flush(blanked_);
    KeepFilled();
    Work(blanked_.data(), blanked_.size());
    WorkHeldPart();
    if (!decisionsOnly_ && !locked_ && finderFrames_ > 0 &&
        finder_.Best().score > finder_.SignalScore()) {
        Lock(finder_.Best().hz, workAt_, kHistorySeconds); // a short recording: judged on what there is
    }
    if (locked_ && !acquired_ && !acquisition_.empty()) {
        Acquire(true);
    }
    if (detector_ != nullptr) {
        for (int i = 0; i < detector_->delay(); ++i) {
            Detect({0, 0}, lastTickAt_ + dsp::Demodulator::kDecimation); // the detector judges late: silence brings out the last values
        }
    }
    timing_.Flush();
    // The end: what was read is all there is, unless it was read at no
    // sender's speed or its marks fit poorly.
    TakeTimingText();
    ReleaseHeld();
    if (!confirmed_ && (followedGone_ || !PlausibleSpeed())) {
        DropText();
    }
    confirmed_ = true;
    CollectText();
}

// Within the speeds searched for, with room for a measure a little off
// (or the speed given, whatever it is).
bool Decoder::PlausibleSpeed() const {
    if (settings_.wpm > 0) {
        return true;
    }
    const double wpm = timing_.Wpm();
    return wpm >= kPlausibleShare * dsp::kMinWpm && wpm <= dsp::kMaxWpm / kPlausibleShare;
}

// At a character gap (`atGap`), or after a few marks more: the text held
// is let go (at a gap) where its marks fit the speed followed, or read
// again at another speed that reads its values clearly better.
void Decoder::JudgeHeld(bool atGap) {
    const int64_t marks = timing_.MarksRead() - holdMarks_;
    // Read whole, deep in noise, marks misfit as often as not: the text is
    // let go as read.
    const bool clear = confirmed_ && detector_->SnrInFilter() >= kReadWholeSnr;
    // Values that, one by one, key up and down clearly more often than the
    // filter does: a faster sender's marks run together.
    const bool runTogether = rawMarks_ - holdRawMarks_ >= kRawMarksShare * marks + kRawMarksMore;
    const int64_t misfits = !clear ? 0 : runTogether ? marks : marks - (timing_.MarksFitting() - holdFitting_);
    // After a pause the levels are still the last turn's for the first
    // marks: the new turn is judged clear or not once it has keyed a few.
    afterPause_ = afterPause_ && (clear || (confirmed_ && marks < kPauseHeldMarks));
    // The speed followed moved a long way while the text was held (the
    // timing decoder took the speed of the last marks, which marks run
    // together by too long a filter can mislead): what was read is read
    // again at another speed that reads the values clearly better, or at
    // the one now followed where it reads them better than the one before.
    const SpeedSearch search(demodulator_.outputRate());
    const double dit = timing_.DitSeconds();
    if (marks > 0 && holdDit_ > 0 && clear && !afterPause_ && LogRatioAtLeast(dit / holdDit_, kHeldSpeedMoved)) {
        const std::vector<dsp::Baseband> values = HeldValues();
        const double before = holdDit_;
        holdDit_ = dit; // judged once
        searchedMarks_ = timing_.MarksRead();
        if (const std::optional<TimingDecoder> found = search.OtherSpeed(values, dit, kLeastHeldFit, kBetterHeldFit);
            found && found->Consistency() >= kHeldConsistency) {
            Reread(*found, false);
            return;
        }
        if (search.FitAt(values, dit) >= search.FitAt(values, before) + kBetterMovedFit) {
            const TimingDecoder now = timing_;
            Reread(now, false);
            return;
        }
    }
    // After a pause the speed is looked at again whatever the fit: a
    // slower sender's dots fit the dashes of a faster one.
    const bool recheck = afterPause_ && clear && marks >= kPauseHeldMarks;
    const bool full = heldCount_ >= heldValues_.capacity();
    if (afterPause_ && !recheck && !full) {
        return;
    }
    if (!recheck && (misfits * kHeldMisfits <= marks || marks >= kMostHeldMarks || full)) {
        if (atGap) {
            HoldFromNow();
        }
        return;
    }
    if (!recheck && (marks < kLeastHeldMarks || timing_.MarksRead() < searchedMarks_ + searchWait_)) {
        return;
    }
    afterPause_ = false;
    searchedMarks_ = timing_.MarksRead();
    searchWait_ *= 2; // until one is found
    std::vector<dsp::Baseband> values = HeldValues();
    // After a pause the new sender may be on a tone a little off the one
    // followed (too near to be told apart by the finder): the values are
    // turned to his, and the tone followed moves with them.
    double retuneHz = 0;
    if (recheck) {
        const double turn = dsp::ToneTurn(values);
        const double offsetHz = turn * demodulator_.outputRate() / (2 * kPi);
        if (std::abs(offsetHz) >= kRetuneHz && std::abs(offsetHz) <= kOtherToneHz) {
            retuneHz = offsetHz;
            dsp::Unturn(values, turn);
        }
    }
    if (const std::optional<TimingDecoder> found =
            search.OtherSpeed(values, timing_.DitSeconds(), recheck ? kLeastTurnFit : kLeastHeldFit,
                              recheck ? kBetterTurnFit : kBetterHeldFit);
        found && found->Consistency() >= kHeldConsistency) {
        Reread(*found, recheck, std::move(values), retuneHz); // after a pause, another sender
    } else if (recheck && retuneHz == 0 && OtherSender()) {
        // Read as it was, on a line of its own.
        StartLineAtHeld();
    } else if (retuneHz != 0) {
        // Another tone: another sender, read again from the pause on his
        // own line, at his own speed where it reads him no worse than the
        // one followed (which his first marks, read through the last
        // sender's levels and tone, may have moved anywhere).
        int64_t ownFit = 0;
        TimingDecoder own = search.Search(values, &ownFit);
        // A turn's first marks, mostly dots (R, H, S), read as well at
        // nearly twice the speed (a dot and the gap after it each taken
        // for a long dit): read at half the speed found, they fit more.
        if (own.DitSeconds() > 0) {
            TimingDecoder slower = search.ReadAt(values, kSlowerReading * own.DitSeconds());
            if (slower.Consistency() >= kHeldConsistency && slower.Fit() > ownFit) {
                ownFit = slower.Fit();
                own = std::move(slower);
            }
        }
        const bool his = own.DitSeconds() > 0 && own.Consistency() >= kHeldConsistency &&
                         ownFit >= search.FitAt(values, timing_.DitSeconds());
        const TimingDecoder now = his ? own : timing_;
        Reread(now, true, std::move(values), retuneHz);
    }
}

// After a pause, the turn since keyed at another speed or level than the
// one before it.
bool Decoder::OtherSender() const {
    const double dit = timing_.DitSeconds();
    const double level = HeldMarkLevel();
    return (pauseDit_ > 0 && dit > 0 && std::abs(std::log(dit / pauseDit_)) >= kOtherSpeed) ||
           (pauseLevel_ > 0 && level > 0 && std::abs(std::log(level / pauseLevel_)) >= kOtherLevel);
}

// The level of the marks in the values held, through the detector's
// filter: the mean of the envelope where it stands above half its peak
// (the silence of the pause before them, and the gaps, left out).
double Decoder::HeldMarkLevel() const {
    const std::vector<dsp::Baseband> values = HeldValues();
    const auto length = static_cast<std::size_t>(detector_->length());
    if (values.size() <= length) {
        return 0;
    }
    std::vector<double> envelope;
    envelope.reserve(values.size() - length);
    std::complex<double> sum{0, 0};
    for (std::size_t i = 0; i < values.size(); ++i) {
        sum += std::complex<double>(values[i]);
        if (i >= length) {
            sum -= std::complex<double>(values[i - length]);
            envelope.push_back(std::abs(sum) / static_cast<double>(length));
        }
    }
    const double half = 0.5 * *std::max_element(envelope.begin(), envelope.end());
    double marks = 0;
    std::size_t count = 0;
    for (const double e : envelope) {
        if (e > half) {
            marks += e;
            ++count;
        }
    }
    return marks / static_cast<double>(count);
}

// The held text (a new sender's, from the pause on) starts a new line.
void Decoder::StartLineAtHeld() {
    TakeTimingText();
    if (heldText_.text.empty() || heldText_.text.front() == '\n') {
        return;
    }
    if (heldText_.text.front() == ' ') {
        heldText_.text.front() = '\n'; // the word gap before it
        return;
    }
    TimedText line;
    line.text = "\n";
    line.Append(heldText_);
    heldText_ = std::move(line);
}

// The marks the values show one by one, against half the marks' level,
// each side held a few values before it counts.
void Decoder::CountRawMarks(const dsp::Baseband &value) {
    const bool down = MagnitudeAbove(value, 0.5 * detector_->markLevel());
    rawSince_ = down == rawDown_ ? 0 : rawSince_ + 1;
    if (rawSince_ >= kRawRunValues) {
        rawDown_ = down;
        rawSince_ = 0;
        rawMarks_ += down ? 1 : 0;
    }
}

std::vector<dsp::Baseband> Decoder::HeldValues() const {
    std::vector<dsp::Baseband> values(heldCount_);
    for (std::size_t i = 0; i < heldCount_; ++i) {
        values[i] = heldValues_.Newest(heldCount_ - 1 - i);
    }
    return values;
}

// The text held is let go, and what is read from here on held.
void Decoder::HoldFromNow() {
    TakeTimingText();
    ReleaseHeld();
    holdTick_ = ticks_;
    holdMarks_ = timing_.MarksRead();
    holdFitting_ = timing_.MarksFitting();
    holdRawMarks_ = rawMarks_;
    searchedMarks_ = holdMarks_;
    searchWait_ = kMoreHeldMarks;
    holdDit_ = timing_.DitSeconds();
    heldCount_ = 0;
}

// The values the held text was read from, read again from the start at
// the speed `found`, through a filter matched to it (as for a new sender).
void Decoder::Reread(const TimingDecoder &found, bool newSender, std::vector<dsp::Baseband> values, double retuneHz) {
    if (values.empty()) {
        values = HeldValues();
    }
    std::vector<int64_t> ats(heldCount_);
    for (std::size_t i = 0; i < heldCount_; ++i) {
        ats[i] = heldAts_.Newest(heldCount_ - 1 - i);
    }
    if (retuneHz != 0) {
        demodulator_.SetTone(std::clamp(demodulator_.tone() + retuneHz, lockedTone_ - settings_.maxDriftHz,
                                        lockedTone_ + settings_.maxDriftHz));
    }
    // Silence before the marks says nothing of their levels.
    const double rate = demodulator_.outputRate();
    SpeedSearch(rate).TrimLeadingNoise(values);
    ats.erase(ats.begin(), ats.begin() + static_cast<std::ptrdiff_t>(ats.size() - values.size()));
    if (newSender) {
        timing_.Reset();
    } else {
        timing_.Restart();
    }
    TakeTimingText();
    // The new sender's line begins where the held text did: the break the
    // reset wrote goes on, what was read before it does not.
    const bool newLine = !heldText_.text.empty() && heldText_.text.back() == '\n';
    heldText_.Clear();
    if (newLine) {
        heldText_.text = "\n";
    }
    timing_.AdoptSpeed(found);
    NewDetector(FilterLength(found.DitSeconds(), rate), values);
    speedCheck_ = SpeedCheck(rate);
    lookFaster_ = 0;
    upFor_ = 0;
    gapJudged_ = false;
    HoldFromNow();
    rereading_ = true;
    const bool replaying = replaying_;
    replaying_ = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Detect(values[i], ats[i]);
    }
    replaying_ = replaying;
    rereading_ = false;
    holdDit_ = timing_.DitSeconds(); // the speed moved while reading again is the one read at
}

// Text is held to be read again where the speed is found (not given) and
// the signal is alone: a skimmer's signals, with strong neighbours keying
// beside them, are read as they come (their leakage would be read again
// as a sender of its own).
bool Decoder::Rereads() const { return settings_.wpm <= 0 && !settings_.neighbours; }

// The timing decoder's text, split where the held text begins.
void Decoder::TakeTimingText() {
    TimedText taken = timing_.TakeText();
    if (heldText_.text.empty() && !decisionsOnly_ && Rereads()) {
        const auto held = std::find_if(taken.starts.begin(), taken.starts.end(),
                                       [&](const TimedText::Start &start) { return start.at >= holdTick_; });
        if (held != taken.starts.end()) {
            heldText_ = taken.SplitOff(held->offset);
        }
        readText_.Append(taken);
    } else if (heldText_.text.empty()) {
        readText_.Append(taken);
    } else {
        heldText_.Append(taken);
    }
}

void Decoder::ReleaseHeld() {
    readText_.Append(heldText_);
    heldText_.Clear();
}

// Text read from noise goes, wherever it is.
void Decoder::DropText() {
    timing_.TakeText();
    readText_.Clear();
    heldText_.Clear();
    unconfirmed_.Clear();
}

// Text read on a tone not yet confirmed is held: it may be noise read as
// keying, gone once the sender is heard on another tone.
void Decoder::CollectText() {
    TakeTimingText();
    TimedText taken;
    std::swap(taken, readText_);
    if (!decisionsOnly_) {
        for (TimedText::Start &start : taken.starts) {
            start.at = SampleAtTick(start.at);
        }
        const auto kept = static_cast<int64_t>(kTickRunsKeptSeconds * demodulator_.outputRate());
        const auto recent = std::find_if(tickRuns_.begin(), tickRuns_.end(),
                                         [&](const TickRun &run) { return run.tick > ticks_ - kept; });
        if (recent - tickRuns_.begin() > 1) {
            tickRuns_.erase(tickRuns_.begin(), recent - 1);
        }
    }
    if (confirmed_ || decisionsOnly_ || settings_.toneHz > 0) {
        text_.Append(unconfirmed_);
        unconfirmed_.Clear();
        text_.Append(taken);
    } else {
        unconfirmed_.Append(taken);
    }
}

// The sample fed where the mark that keyed down at `tick` began: the
// detector judges each value delay() values late, and keys down half its
// filter into a mark.
int64_t Decoder::SampleAtTick(int64_t tick) const {
    return std::max<int64_t>(0, std::llround(static_cast<double>(WorkAtTick(tick)) * settings_.sampleRate / kWorkRate));
}

// The same, in samples at kWorkRate.
int64_t Decoder::WorkAtTick(int64_t tick) const {
    if (tickRuns_.empty()) {
        return 0;
    }
    auto run = std::upper_bound(tickRuns_.begin(), tickRuns_.end(), tick,
                                [](int64_t t, const TickRun &r) { return t < r.tick; });
    if (run != tickRuns_.begin()) {
        --run;
    }
    const int64_t late = detector_ != nullptr ? detector_->delay() + detector_->length() / 2 : 0;
    return run->at + (tick - run->tick - late) * dsp::Demodulator::kDecimation;
}

DecoderStatus Decoder::Status() const {
    DecoderStatus status;
    // A speed found is reported within the speeds searched for (one a little
    // off them is the sender's, measured), none outside.
    if (settings_.wpm > 0) {
        status.wpm = settings_.wpm;
    } else if (PlausibleSpeed()) {
        status.wpm = std::clamp(timing_.Wpm(), dsp::kMinWpm, dsp::kMaxWpm);
    }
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
