// SPDX-License-Identifier: MIT
#include "skimmer.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {

constexpr std::size_t kFinderFft = 1024;    // bins of 7.8 Hz: 50 Hz apart stays apart
constexpr double kHistorySeconds = 4;       // fed to a signal found late
constexpr int kFramesBetweenLooks = 8;      // about half a second
constexpr int kLooksBeforeFirst = 3;        // the finder's first seconds say little
constexpr double kSameSignalHz = 25;        // closer than this to a signal is that signal
constexpr double kQuietSeconds = 20;        // without a character: let go
// Without a mark or a character for this long (and two word gaps), a
// signal's last word is whole: a CQ that ends with the call is spotted
// then, not when the signal is let go.
constexpr double kWordEndedSeconds = 3;
constexpr double kWordEndedDits = 14;
constexpr double kSignalDriftHz = 20;       // a signal's decoder may follow it this far
// A station lies within a finder's bin of where it was found, and drifts
// less than kSignalDriftHz: a decoder whose tone has gone to that limit
// (it would have gone farther) follows noise, mostly after the station
// stopped, and what it reads there is not his. (A station that did drift
// so far is found again where it is.)
constexpr double kWanderedHz = kSignalDriftHz - 1;
// A character whose first mark began while its signal's tone was far
// below the loudest it keyed at (15 dB; the loudest forgotten over tens of
// seconds), later than a frame's length and lag after it was last near
// that, was not keyed by him: noise, read as keying once a strong station
// stops ("TEST G3MQ G3MQ TTTT"). It is held, and given out only if the
// station comes back loud (a fading one, out of its fade).
constexpr double kAbsentRatio = 30;
constexpr double kLoudestSeconds = 30;
constexpr double kAbsentSeconds = 0.25;
constexpr double kSkirtHz = 120;
constexpr double kSkirtRatio = 8; // 9 dB
// Between two open signals, a skirt keys with its signal at least this
// much (two stations keying apart hardly reach 0.3).
constexpr double kSkirtLikeness = 0.45;
constexpr double kAboveNoise = 1.5;         // a peak's swing over the noise's, to be a signal,
constexpr double kNoiseSettledSeconds = 6;  // until the noise's swing has settled
constexpr double kShadowSeconds = 4;        // how far back keying is compared
constexpr double kShadowRatio = 10;         // a shadow is 10 dB or more below its station
constexpr double kShadowLikeness = 0.6;
constexpr double kReadingShadowLikeness = 0.8; // for a signal read well out of the noise,
constexpr double kReadingSnrDb = 6;            // its decoder's SNR this or more
// A signal opened within this of one far stronger (kShadowRatio) may be
// its clicks or skirt, 120-200 Hz out, whose keying is told from his only
// once both have keyed together for a few seconds: its text is held that
// long (a shadow found, it was let go 1-9 s after it had shown text).
constexpr double kBesideHz = 250;
constexpr double kBesideSeconds = 3;
// Samples are taken this many at a time, whatever the size of a feed.
constexpr std::size_t kFeedBlock = 4096;

} // namespace

Skimmer::Skimmer(double sampleRate, double lowHz, double highHz)
    : adapter_({sampleRate, kWorkRate}), finder_({kWorkRate, lowHz, std::min(highHz, kHighestTone), kFinderFft}),
      keying_(static_cast<std::size_t>(kShadowSeconds * kWorkRate / (kFinderFft / 2)), kFinderFft / 2 + 1,
              finder_.BinHz()),
      lowHz_(lowHz), highHz_(std::min(highHz, kHighestTone)), openLowHz_(lowHz_), openHighHz_(highHz_),
      history_(static_cast<std::size_t>(kHistorySeconds * kWorkRate)) {}

Skimmer::~Skimmer() = default;

void Skimmer::FeedSamples(const float *samples, std::size_t count) {
    stations_.erase(std::remove_if(stations_.begin(), stations_.end(),
                                   [](const Station &s) { return !s.signal.active && s.signal.text.empty(); }),
                    stations_.end());
    for (std::size_t done = 0; done < count; done += kFeedBlock) {
        const std::size_t n = std::min(kFeedBlock, count - done);
        adapter_.Process(guard_.Pass(samples + done, n, guarded_), n, adapted_);
        Work(adapted_.data(), adapted_.size());
    }
}

void Skimmer::Work(const float *samples, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        // Up to the end of the finder's next frame, where the band may be looked at.
        const std::size_t used = std::min(count - done, finder_.UntilFrame());
        finder_.Process(samples + done, used, frames_);
        const bool analysed = !frames_.empty();
        history_.Push(samples + done, used);
        heardSeconds_ += static_cast<double>(used) / kWorkRate;
        // Each signal hears the same samples, up to where the band was looked at.
        for (Station &station : stations_) {
            if (station.decoder != nullptr) {
                station.decoder->FeedSamples(samples + done, used);
                Collect(station);
            }
        }
        done += used;
        if (analysed) {
            keying_.Push(finder_.FramePower());
            HearLoudness();
        }
        if (analysed && ++framesSinceLook_ >= kFramesBetweenLooks && ++looks_ > kLooksBeforeFirst) {
            framesSinceLook_ = 0;
            LookForSignals();
        } else if (analysed && framesSinceLook_ >= kFramesBetweenLooks) {
            framesSinceLook_ = 0;
        }
    }
    const double seconds = static_cast<double>(count) / kWorkRate;
    seconds_ += seconds;
    for (Station &station : stations_) {
        if (station.decoder == nullptr) {
            continue;
        }
        station.quietSeconds += seconds;
        station.stillSeconds += seconds;
        if (station.signal.status.marks != station.marks || station.signal.status.keyDown) {
            station.marks = station.signal.status.marks;
            station.stillSeconds = 0;
        }
        const double ended = std::max(kWordEndedSeconds,
                                      kWordEndedDits * dsp::DitSeconds(std::max(station.signal.status.wpm, dsp::kMinWpm)));
        if (!station.wordEnded && station.quietSeconds > ended && station.stillSeconds > ended) {
            EndWord(station);
            station.unspotted += SpotRules::kPause;
            station.wordEnded = true;
        }
        // Keying faster than any sender is noise read as keying; a signal
        // quiet for long has gone.
        const double wpm = station.signal.status.wpm;
        if (station.quietSeconds > kQuietSeconds || wpm > dsp::kMaxWpm) {
            LetGo(station);
        }
    }
    for (Station &station : stations_) {
        if (station.decoder != nullptr && station.signal.Plausible()) {
            PassToSpotRules(station);
        }
    }
    // Two decoders on one signal (come to the same tone, or one on the
    // other's skirt, where its keying sidebands read as a weaker signal):
    // the one off the signal's peak goes, with its text. (The peak, not the
    // decoders' own SNR, which a neighbour's leakage into either can sway.)
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        for (std::size_t j = i + 1; j < stations_.size(); ++j) {
            Station &a = stations_[i];
            Station &b = stations_[j];
            if (a.decoder == nullptr || b.decoder == nullptr) {
                continue;
            }
            const double apart = std::abs(a.signal.toneHz - b.signal.toneHz);
            const double powerA = finder_.PowerAt(a.signal.toneHz);
            const double powerB = finder_.PowerAt(b.signal.toneHz);
            // A skirt keys with its signal; a weaker station beside a
            // strong one, read as a sender, keys as he does (let go, it
            // was found again and read its last seconds twice).
            const Station &weaker = powerA < powerB ? a : b;
            const bool skirt = apart < kSkirtHz && std::max(powerA, powerB) > kSkirtRatio * std::min(powerA, powerB) &&
                               (!weaker.signal.Plausible() ||
                                keying_.Likeness(a.signal.toneHz, b.signal.toneHz) > kSkirtLikeness);
            if (apart < kSameSignalHz || skirt) {
                LetGo(powerA < powerB ? a : b, false);
            }
        }
    }
}

void Skimmer::Collect(Station &station) {
    const std::string_view text = station.decoder->pendingText();
    station.signal.status = station.decoder->Status();
    station.signal.toneHz = station.signal.status.toneHz;
    if (!text.empty() && std::abs(station.signal.toneHz - station.foundHz) >= kWanderedHz) {
        station.decoder->TakeText(text.size()); // nor does it count as a character heard
    } else if (!text.empty()) {
        // Each character by when its first mark began: one keyed while the
        // tone was loud, or before it was last loud, is his, and so is what
        // was held before it.
        const TimedText &timed = station.decoder->pendingTimedText();
        const auto his = [&](double seconds) { return seconds <= station.loudSeconds + kAbsentSeconds; };
        const auto give = [&](std::string_view piece, bool heard) {
            if (!heard) {
                station.unheard += piece;
                return;
            }
            if (station.besideSince >= 0 && !station.besideJudged) {
                station.held += station.unheard;
                station.held += piece;
            } else {
                Emit(station, station.unheard);
                Emit(station, piece);
            }
            station.unheard.clear();
            station.quietSeconds = 0;
            station.wordEnded = false;
        };
        // Before the first timed character (spaces): as the last one was.
        const std::size_t from = timed.starts.empty() ? text.size() : std::min(timed.starts.front().offset, text.size());
        if (from > 0) {
            give(text.substr(0, from), station.unheard.empty());
        }
        for (std::size_t k = 0; k < timed.starts.size() && timed.starts[k].offset < text.size(); ++k) {
            const std::size_t to = k + 1 < timed.starts.size() ? std::min(timed.starts[k + 1].offset, text.size())
                                                               : text.size();
            const double began = station.originSeconds + static_cast<double>(timed.starts[k].at) / kWorkRate;
            give(text.substr(timed.starts[k].offset, to - timed.starts[k].offset), his(began));
        }
        station.decoder->TakeText(text.size());
    }
}

bool Skimmer::BesideStronger(double hz, const std::vector<dsp::ToneCandidate> &peaks) const {
    const double power = finder_.PowerAt(hz);
    const auto stronger = [&](double other) {
        const double apart = std::abs(other - hz);
        return apart >= kSameSignalHz && apart < kBesideHz && finder_.PowerAt(other) > kShadowRatio * power;
    };
    return std::any_of(stations_.begin(), stations_.end(),
                       [&](const Station &s) { return s.decoder != nullptr && stronger(s.signal.toneHz); }) ||
           std::any_of(peaks.begin(), peaks.end(), [&](const dsp::ToneCandidate &p) { return stronger(p.hz); });
}

void Skimmer::JudgeBeside(Station &station, bool beside) {
    if (station.besideJudged) {
        return;
    }
    if (!beside) {
        // Heard for that long with none beside it: a station, not a
        // shadow of one that comes later.
        GiveHeld(station);
        station.besideSince = -1;
        station.besideJudged = heardSeconds_ - station.openedSeconds >= kBesideSeconds;
    } else if (station.besideSince < 0) {
        station.besideSince = heardSeconds_;
    } else if (heardSeconds_ - station.besideSince >= kBesideSeconds) {
        GiveHeld(station);
        station.besideJudged = true;
    }
}

void Skimmer::GiveHeld(Station &station) {
    Emit(station, station.held);
    station.held.clear();
}

void Skimmer::Emit(Station &station, std::string_view text) {
    const std::string out = station.dots.Pass(text);
    station.signal.text += out;
    station.unspotted += out;
}

void Skimmer::EndWord(Station &station) {
    const std::string out = station.dots.End();
    station.signal.text += out;
    station.unspotted += out;
}

void Skimmer::HearLoudness() {
    const std::vector<double> &power = finder_.FramePower();
    const double forget = std::exp(-static_cast<double>(kFinderFft / 2) / (kLoudestSeconds * kWorkRate));
    for (Station &station : stations_) {
        if (station.decoder == nullptr || power.empty()) {
            continue;
        }
        // The tone's bin and those either side (a tone between two bins).
        const auto bin = static_cast<std::size_t>(std::lround(station.signal.toneHz / finder_.BinHz()));
        double loud = 0;
        for (std::size_t b = bin == 0 ? 0 : bin - 1; b <= bin + 1 && b < power.size(); ++b) {
            loud = std::max(loud, power[b]);
        }
        station.loudest = std::max(loud, station.loudest * forget);
        if (loud * kAbsentRatio >= station.loudest) {
            station.loudSeconds = heardSeconds_;
        }
    }
}

// The swing of noise: the median over the band (signals take few bins).
// Until the finder has settled it is well above its later level.
double Skimmer::NoiseScore() const {
    scores_.clear();
    for (double hz = lowHz_; hz <= highHz_; hz += finder_.BinHz()) {
        scores_.push_back(finder_.ScoreAt(hz));
    }
    if (scores_.empty()) {
        return 0;
    }
    std::nth_element(scores_.begin(), scores_.begin() + static_cast<std::ptrdiff_t>(scores_.size() / 2), scores_.end());
    return scores_[scores_.size() / 2];
}

bool Skimmer::ShadowOf(double hz, double strongerHz, double likeness) const {
    return finder_.PowerAt(strongerHz) > kShadowRatio * finder_.PowerAt(hz) && keying_.Likeness(hz, strongerHz) > likeness;
}

// Whether what is heard at `hz` is the clicks of several stronger signals at
// once: far below each of them, keyed with all of them. (Eight hard-keyed
// stations at +35 dB put clicks at the band's low edge that keyed with
// none of them alone above 0.6, and were read as a station.)
bool Skimmer::ShadowOfAll(double hz, double likeness) const {
    stronger_.clear();
    const double power = finder_.PowerAt(hz);
    for (const Station &s : stations_) {
        if (s.decoder != nullptr && std::abs(s.signal.toneHz - hz) >= kSameSignalHz &&
            finder_.PowerAt(s.signal.toneHz) > kShadowRatio * power) {
            stronger_.push_back(s.signal.toneHz);
        }
    }
    return stronger_.size() >= 2 && keying_.LikenessToAll(hz, stronger_) > likeness;
}

// A signal read well out of the noise as a sender's keying goes only when
// its keying is a clearer likeness of the stronger one's: two stations that
// start within the same seconds rise together, and their power's likeness
// over those seconds reached the bar for a new peak (a 15 dB station, 1.6
// kHz from a louder one, let go, found again and fed the seconds it had
// read, read them twice).
double Skimmer::ShadowLikeness(const Station &station) {
    const bool reading = station.signal.Plausible() && station.signal.status.snrDb >= kReadingSnrDb;
    return reading ? kReadingShadowLikeness : kShadowLikeness;
}

bool Skimmer::ShadowOf(const Station &station, double strongerHz) const {
    return ShadowOf(station.signal.toneHz, strongerHz, ShadowLikeness(station));
}

bool Skimmer::ShadowOfAll(const Station &station) const {
    return ShadowOfAll(station.signal.toneHz, ShadowLikeness(station));
}

void Skimmer::LookForSignals() {
    // While the finder settles, noise swings nearly as much as the bar: a
    // peak must also stand well above the noise's swing (up to the early
    // bar: where clicks make every bin swing, a station swings more still).
    const double bar = seconds_ < kNoiseSettledSeconds
                           ? std::clamp(kAboveNoise * NoiseScore(), finder_.SignalScore(),
                                        std::max(finder_.SignalScore(), dsp::ToneFinder::kEarlySignalScore))
                           : finder_.SignalScore();
    const std::vector<dsp::ToneCandidate> peaks = finder_.Peaks(bar, kSameSignalHz);
    // A peak outside the opening stands for the signal it would have been.
    const auto opens = [this](double hz) { return hz >= openLowHz_ && hz <= openHighHz_; };
    // A shadow found before its station: it goes, with its text.
    for (Station &a : stations_) {
        const bool shadow =
            a.decoder != nullptr &&
            (std::any_of(stations_.begin(), stations_.end(),
                         [&](const Station &b) {
                             return b.decoder != nullptr && &a != &b && ShadowOf(a, b.signal.toneHz);
                         }) ||
             std::any_of(peaks.begin(), peaks.end(),
                         [&](const dsp::ToneCandidate &p) { return !opens(p.hz) && ShadowOf(a, p.hz); }) ||
             ShadowOfAll(a));
        if (shadow) {
            LetGo(a, false);
        }
    }
    for (Station &station : stations_) {
        if (station.decoder != nullptr) {
            JudgeBeside(station, BesideStronger(station.signal.toneHz, peaks));
        }
    }
    for (const dsp::ToneCandidate &peak : peaks) {
        if (!opens(peak.hz)) {
            continue;
        }
        // Clicks and leakage key with their station: shadows, not stations.
        const bool shadow = std::any_of(stations_.begin(), stations_.end(), [&](const Station &s) {
            return s.decoder != nullptr && ShadowOf(peak.hz, s.signal.toneHz, kShadowLikeness);
        }) || std::any_of(peaks.begin(), peaks.end(), [&](const dsp::ToneCandidate &p) { return ShadowOf(peak.hz, p.hz, kShadowLikeness); }) ||
                            ShadowOfAll(peak.hz, kShadowLikeness);
        if (shadow) {
            continue;
        }
        const bool known = std::any_of(stations_.begin(), stations_.end(), [&](const Station &s) {
            return s.decoder != nullptr && std::abs(s.signal.toneHz - peak.hz) < kSameSignalHz;
        });
        // A clean strong signal's keying sidebands swing too, far below it:
        // a skirt, not a station.
        const double power = finder_.PowerAt(peak.hz);
        const bool skirt = std::any_of(stations_.begin(), stations_.end(), [&](const Station &s) {
            return s.decoder != nullptr && std::abs(s.signal.toneHz - peak.hz) < kSkirtHz &&
                   finder_.PowerAt(s.signal.toneHz) > kSkirtRatio * power;
        }) || std::any_of(peaks.begin(), peaks.end(), [&](const dsp::ToneCandidate &p) {
            return !opens(p.hz) && std::abs(p.hz - peak.hz) < kSkirtHz && finder_.PowerAt(p.hz) > kSkirtRatio * power;
        }); // (a peak outside the opening would have been a signal: the same test)
        if (!known && !skirt) {
            Open(peak.hz, BesideStronger(peak.hz, peaks));
        }
    }
}

void Skimmer::Open(double toneHz, bool beside) {
    DecoderSettings settings;
    settings.sampleRate = kWorkRate;
    settings.toneHz = toneHz;
    settings.maxDriftHz = kSignalDriftHz;
    settings.alphabet = alphabet_;
    settings.neighbours = true;
    settings.foundKeying = true;
    Station station;
    station.decoder = std::make_unique<Decoder>(settings);
    station.signal.id = nextId_++;
    station.signal.toneHz = toneHz;
    station.foundHz = toneHz;
    station.loudSeconds = heardSeconds_; // it is keying now
    station.besideSince = beside ? heardSeconds_ : -1;
    station.openedSeconds = heardSeconds_;
    // What came before it was found, oldest first.
    Decoder &decoder = *station.decoder;
    std::size_t fed = 0;
    history_.ForEachRun([&decoder, &fed](const float *held, std::size_t count) {
        decoder.FeedSamples(held, count);
        fed += count;
    });
    station.originSeconds = heardSeconds_ - static_cast<double>(fed) / kWorkRate;
    Collect(station);
    stations_.push_back(std::move(station));
}

void Skimmer::PassToSpotRules(Station &station) {
    const SkimmedSignal &s = station.signal;
    const auto calls = station.decoder != nullptr ? spotRules_.Hear(s.id, station.unspotted, s.toneHz, seconds_)
                                                  : spotRules_.End(s.id, station.unspotted, s.toneHz, seconds_);
    station.unspotted.clear();
    for (const SpotCall &call : calls) {
        spots_.push_back({s.id, call, s.toneHz, s.status.wpm, s.status.snrDb, seconds_});
    }
}

void Skimmer::LetGo(Station &station, bool heard) {
    station.decoder->Flush();
    Collect(station);
    if (heard) {
        GiveHeld(station);
        EndWord(station);
    }
    station.signal.active = false;
    station.decoder.reset();
    if (heard && station.signal.Plausible()) {
        PassToSpotRules(station); // its last words
    } else if (station.signal.Plausible()) {
        // Another decoder has its signal: what it flushed is dropped, but
        // the words it gave out count, the last one as whole.
        station.signal.text.clear();
        station.unspotted = " ";
        PassToSpotRules(station);
    } else {
        station.signal.text.clear(); // noise: nothing to report
        spotRules_.Forget(station.signal.id);
    }
}

void Skimmer::Flush() {
    adapter_.Flush(adapted_);
    if (!adapted_.empty()) {
        Work(adapted_.data(), adapted_.size());
    }
    LookForSignals(); // a short recording: judged on what there is
    for (Station &station : stations_) {
        if (station.decoder != nullptr) {
            LetGo(station);
        }
    }
    // Its text is out: a signal found after more input is not fed it again.
    history_.Clear();
}

} // namespace tolvane::decode
