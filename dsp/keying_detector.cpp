// SPDX-License-Identifier: MIT
#include "keying_detector.h"
#include "units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::dsp {
namespace {

// Between the noise and the mark level: where the key goes down, and up.
constexpr double kDownAt = 0.5;
constexpr double kUpAt = 0.35;
// Below this ratio of mark to noise level there is no keying to follow.
constexpr double kSquelchRatio = 1.8;
// Marks this far above the noise are marks nearby; after a silence of this
// many spans of the mean (past any word gap), further, and no less than a
// share of the marks before it. With deepFades, a lone mark (fewer values
// counted than kLoneMarkSpans spans) below that share of the last one
// keyed, after a gap longer than the look, must stand as far out.
constexpr double kMarkNearRatio = 3.0;
constexpr double kSilenceMarkNearRatio = 4.0;
constexpr int kLongSilenceSpans = 25;
constexpr double kSilenceMarkShare = 0.3;
constexpr double kForgetSeconds = 4.0;
constexpr int kLoneMarkSpans = 2;
// How far to look on each side, in spans of the running mean (dits); and,
// where the marks stand this far above the noise (a ratio of levels in the
// filter, about +10 dB in 500 Hz at 20 wpm), over this share of that only.
constexpr int kLookSpans = 3;
// The peak nearby is then the level, where it stands this far above the
// noise (the peak of noise alone is about 2.5 times its mean); with
// SetCloseFollow, from this far (about +4 dB in 500 Hz at 20 wpm): in fast
// fading a level of seconds stands for none of the marks, and a peak that
// noise lifts a little is the better guide.
constexpr double kFastFollowRatio = 16.0;
constexpr double kCloseFollowRatio = 8.0;
constexpr double kFastLookSpans = 1.0;
constexpr double kFastNearRatio = 4.0;
// Where the marks flutter (SetFlutter), over less than a dot on either
// side: a window of a dit there reaches the loud marks beside a dot faded
// 10 dB below them (the running mean spreads each mark half a dit), and
// a faded dot judged against them is lost, where against its own peak it
// keys. Trusted from nearer the noise, as a fade as deep as that leaves
// it (about -3 dB in 500 Hz on the mark at 25 wpm).
constexpr double kFlutterLookSpans = 0.4;
constexpr double kFlutterNearRatio = 3.0;
// With neighbours, only where it is no lower than this share of the marks
// over the wider window: lower, in the signal's own gaps, it is a
// neighbour's keying (a tone 50 Hz off keys 16 dB down in a dit-long mean
// as it turns on, and beats with the marks).
constexpr double kFastDeepest = 0.4;
// The mark level jumps to a louder mark at once and sinks slowly, toward
// where noise alone would key.
constexpr double kMarkAttackSeconds = 0.01;
constexpr double kMarkDecaySeconds = 3.0;
constexpr double kLowestMarkRatio = 2.5;
constexpr double kSpaceSeconds = 0.4;
// With deepFades, deep in a slow fade (QSB) the marks stand too near the
// noise for either level nearby, and the level of the loud marks seconds
// before stands in for theirs, four times too high 15 dB down; weighed at
// it, a mark there scores as a gap. There a mark is weighed at the level
// the marks' power shows: the envelope's mean square over the last
// kHeardSeconds, less the noise's, over the share of it the marks fill
// (kMarkDuty: the key is down for under half of a text's time, and the
// running mean spreads each mark at a lower level). Deep is where that
// level over kFadeSeconds has sunk below kFadeShare (4 dB) of its peak
// over the last kFadePeakSeconds: a word gap or the noise of a steady
// signal seldom sinks it so far, and judged so at -3 dB it read worse.
// Beside neighbours, never: a skimmer's weak stations read far worse so
// (iq_skim_quality, 0-6 dB: 13 % CER to 36 %). The levels move slowly:
// they are worked out once every kFadeEvery values (a root on every one
// cost 3 % of an hour's decoding).
constexpr double kHeardSeconds = 0.2;
constexpr int kFadeEvery = 8;
constexpr double kMarkDuty = 0.35;
constexpr double kFadeSeconds = 1.0;
constexpr double kFadePeakSeconds = 8.0;
constexpr double kFadeShare = 0.6;
// There the key is judged against the level heard too, on a weak signal
// (marks that stand in below kFadeKeyWeakest times the noise), where the
// marks are heard over the noise (above kFadeKeyHeard times it) and far
// below the level that stands in (under 1 / kFadeKeyOver of it), which
// would hold the key up through the trough: then the key goes down
// halfway to the level heard, but no nearer the noise than halfway to
// kFadeKeyLowest times it (noise alone goes so far 2 % of the time; from
// nearer, a phantom letter keyed in the silence after a text). Never
// within kFadeKeyClearSeconds of a value not wholly heard: behind an AGC a
// crash's tail sinks the level as a fade does, and keyed noise.
constexpr double kFadeKeyWeakest = 12;
constexpr double kFadeKeyHeard = 1.5;
constexpr double kFadeKeyOver = 1.5;
constexpr double kFadeKeyLowest = 3.5;
constexpr double kFadeKeyClearSeconds = 1.0;
constexpr double kDriftSeconds = 0.5; // of marks heard
// A tone that moves evenly (a transmitter warming up) is followed with
// the rate it moves at as well: the mean turn alone lags a moving tone by
// the rate times about a second (marks and gaps), a steady offset of a Hz
// or more that turns the phase between the marks read together. The rate
// learns at this share of the square of the drift's follow (a slow second
// loop, well damped); only where the marks stand this far (a power ratio
// in the filter, 14 dB) above the noise, since below that the turns heard
// are too noisy and their rate walks off on a steady tone; and it is held
// within what a drifting sender does.
constexpr double kDriftRateShare = 0.05;
constexpr double kDriftRateSnr = 25;
constexpr double kMostDriftHzPerSecond = 5;

constexpr long kRenormaliseEvery = 256;
// A phase jump is taken out where the marks stand this far (a power ratio,
// 20 dB) above the noise on one value, between values above this share of
// the mark level at most this many values apart, turning further than this
// from the drift heard.
constexpr double kJoinSnr = 100;
constexpr double kJoinLevel = 0.5;
constexpr int kJoinAcross = 2;
constexpr double kJumpTurn = kPi / 3;
// With neighbours, a jump is one only after this many steady turns between
// strong values: a strong neighbour's tone turns on every value, its values
// as strong as the marks before the running mean takes it out.
constexpr int kSteadyBeforeJump = 3;

// The angle of a turn, atan2(y, x). A mark's filtered values turn little
// from one to the next (y within an eighth of x, x ahead): there by the
// series of atan (y / x) to its 17th power, whose first term left out is
// below a fiftieth of the rounding (a quarter of the turns come out a
// rounding off std::atan2's, none further), at a fraction of its cost;
// elsewhere std::atan2.
double TurnAngle(double y, double x) {
    if (!(x > 0 && std::abs(y) <= 0.125 * x)) {
        return std::atan2(y, x);
    }
    const double t = y / x;
    const double t2 = t * t;
    // t - t^3 / 3 + t^5 / 5 ..., the first term apart (written out: as a
    // loop it is not unrolled, and costs as much as std::atan2)
    const double series =
        -1.0 / 3 +
        t2 * (1.0 / 5 +
              t2 * (-1.0 / 7 +
                    t2 * (1.0 / 9 + t2 * (-1.0 / 11 + t2 * (1.0 / 13 + t2 * (-1.0 / 15 + t2 * (1.0 / 17)))))));
    return t + t * t2 * series;
}

double Follow(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

int LookFor(int length) { return kLookSpans * length; }

// The window holds the 2 look + 1 values judged from and the one that
// leaves it; the value at the middle of a running mean lengthened since
// the look was set lies up to half the longest mean further back.
std::size_t WindowFor(int look) { return static_cast<std::size_t>(2 * look + 2 + KeyingDetector::kMaxLength / 2); }

// The mean of the noise's envelope among marks: the envelope of noise
// alone is Rayleigh, and its tenth percentile sits at 0.459 sigma. Where a
// share f of the values is noise, the tenth percentile of all is the
// (0.1 / f)th of the noise; f is the share below 3 sigma (nearly all the
// noise, few marks), refined from sigma in turn.
double NoiseMean(std::vector<double> values) {
    const std::size_t tenth = values.size() / 10;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(tenth), values.end());
    const double quiet = values[tenth];
    double sigma = quiet / 0.459; // as if all were noise: the most it can be
    for (int round = 0; round < 3; ++round) {
        const auto noise = std::count_if(values.begin(), values.end(), [&](double v) { return v < 3 * sigma; });
        const double share = std::max(0.2, static_cast<double>(noise) / static_cast<double>(values.size()));
        const double quantile = std::min(0.5, 0.1 / share);
        sigma = quiet / std::sqrt(-2 * std::log(1 - quantile));
    }
    return std::sqrt(kPi / 2) * sigma;
}

// Two-means of the envelope: the levels of key up and key down.
void TwoLevels(std::vector<double> values, double &low, double &high) {
    const auto [minimum, maximum] = std::minmax_element(values.begin(), values.end());
    low = *minimum;
    high = *maximum;
    for (int round = 0; round < 32 && low < high; ++round) {
        const double split = 0.5 * (low + high);
        double sums[2] = {0, 0};
        int counts[2] = {0, 0};
        for (const double v : values) {
            const int group = v > split ? 1 : 0;
            sums[group] += v;
            ++counts[group];
        }
        if (counts[0] == 0 || counts[1] == 0) {
            break;
        }
        const double newLow = sums[0] / counts[0];
        const double newHigh = sums[1] / counts[1];
        if (newLow == low && newHigh == high) {
            break; // settled
        }
        low = newLow;
        high = newHigh;
    }
}

} // namespace

KeyingDetector::KeyingDetector(const KeyingDetectorSettings &settings)
    : settings_{settings.rate, std::clamp(settings.length, 1, kMaxLength), settings.neighbours, settings.deepFades},
      inverseLength_(1.0 / settings_.length),
      look_(LookFor(settings_.length)), peak_({look_}),
      fast_({std::max(1, static_cast<int>(std::lround(kFastLookSpans * settings_.length)))}),
      flutterFast_({std::max(1, static_cast<int>(std::lround(kFlutterLookSpans * settings_.length)))}),
      markAttack_(Follow(kMarkAttackSeconds, settings.rate)),
      markDecay_(Follow(kMarkDecaySeconds, settings.rate)), spaceFollow_(Follow(kSpaceSeconds, settings.rate)),
      heardFollow_(Follow(kHeardSeconds, settings.rate / kFadeEvery)),
      fadeFollow_(Follow(kFadeSeconds, settings.rate / kFadeEvery)),
      fadePeakFollow_(Follow(kFadePeakSeconds, settings.rate / kFadeEvery)),
      driftFollow_(Follow(kDriftSeconds, settings.rate)),
      driftRateFollow_(kDriftRateShare * driftFollow_ * driftFollow_),
      mostDriftRate_(2 * kPi * kMostDriftHzPerSecond / (settings.rate * settings.rate)) {
    Reset();
}

void KeyingDetector::Reset() {
    historyRe_ = Ring<float>(kMaxLength, 0); // the mean starts in silence
    historyIm_ = Ring<float>(kMaxLength, 0);
    // Made full, so that each value is pushed over the oldest without a
    // count: the entries before the first value are never read.
    window_ = Ring<Windowed>(WindowFor(look_), Windowed{});
    peak_.Reset();
    sum_ = {0, 0};
    lastFiltered_ = {0, 0};
    rejoin_ = {1, 0};
    lastStrong_ = {0, 0};
    sinceStrong_ = 1 << 20;
    steadyTurns_ = 0;
    fast_.Reset();
    fastFed_ = 0;
    flutterFast_.Reset();
    flutterFed_ = 0;
    flutter_ = false;
    closeFollow_ = false;
    nearMark_ = 0;
    lastKeyedMark_ = 0;
    markSum_ = 0;
    markCount_ = 0;
    count_ = 0;
    mark_ = 0;
    space_ = 0;
    heardPower_ = 0;
    fadePower_ = 0;
    fadePeak_ = 0;
    powerSum_ = 0;
    powerCount_ = 0;
    heardLevel_ = 0;
    deepInFade_ = false;
    noiseVariance_ = 0;
    keyDown_ = false;
    unturn_ = {1, 0};
    sinceChange_ = 0;
    drift_ = 0;
    driftRate_ = 0;
    sinceUnknown_ = 1 << 20;
}

void KeyingDetector::SetLength(int length) {
    length = std::clamp(length, 1, kMaxLength);
    if (length == settings_.length) {
        return;
    }
    settings_.length = length;
    noiseVariance_ = VarianceOfNoise();
    inverseLength_ = 1.0 / length;
    sum_ = 0;
    for (int age = 0; age < length; ++age) {
        sum_ += std::complex<double>(historyRe_.Newest(static_cast<std::size_t>(age)),
                                     historyIm_.Newest(static_cast<std::size_t>(age)));
    }
    // The look stays as it is: changing it would skip or repeat decisions.
}

// Hard keying starts every dit at the same phase of the tone, so a mark's
// phase may jump between its dits; the running mean would cancel there and
// cut the mark. Where the signal stands far out of the noise, a jump
// between strong values is taken out of all that follows (noise alone
// never turns the phase that far between two values this strong). A
// tone off this one, however strong, turns on every value: with neighbours
// a jump counts only after the phase has held steady.
// The value's parts go separately, never through a std::complex<float>
// argument or result: one built of two halves and read whole at once
// stalls the processor on every value.
void KeyingDetector::Rejoin(float &re, float &im) {
    const float turnedRe = re * rejoin_.real() - im * rejoin_.imag();
    const float turnedIm = re * rejoin_.imag() + im * rejoin_.real();
    re = turnedRe;
    im = turnedIm;
    const double strong = kJoinLevel * mark_;
    if (mark_ <= 0 || mark_ * mark_ < kJoinSnr * NoiseVariance() || std::abs(std::complex<float>(re, im)) < strong) {
        ++sinceStrong_;
        return;
    }
    RejoinStrong(re, im);
}

// Rejoin for a strong value: the jump from the last strong one, if any,
// taken out.
void KeyingDetector::RejoinStrong(float &re, float &im) {
    std::complex<float> value(re, im);
    if (sinceStrong_ <= kJoinAcross) {
        const std::complex<double> turn = std::complex<double>(value) * std::conj(std::complex<double>(lastStrong_)) *
                                          std::polar(1.0, -drift_ * (sinceStrong_ + 1));
        if (std::norm(turn) > 0 && std::abs(std::arg(turn)) > kJumpTurn) {
            if (!settings_.neighbours || steadyTurns_ >= kSteadyBeforeJump) {
                const auto back = std::complex<float>(std::conj(turn) / std::abs(turn));
                rejoin_ *= back;
                rejoin_ /= std::abs(rejoin_);
                value *= back;
            }
            steadyTurns_ = 0;
        } else {
            ++steadyTurns_;
        }
    } else {
        steadyTurns_ = 0;
    }
    lastStrong_ = value;
    sinceStrong_ = 0;
    re = value.real();
    im = value.imag();
}

double KeyingDetector::Envelope(float valueRe, float valueIm) {
    Rejoin(valueRe, valueIm);
    const auto oldest = static_cast<std::size_t>(settings_.length - 1);
    sum_ += std::complex<double>(valueRe - historyRe_.Newest(oldest), valueIm - historyIm_.Newest(oldest));
    historyRe_.PushFull(valueRe);
    historyIm_.PushFull(valueIm);
    const double re = sum_.real() * inverseLength_;
    const double im = sum_.imag() * inverseLength_;
    const double magnitude = std::sqrt(re * re + im * im);
    if (magnitude > space_ + kDownAt * (mark_ - space_) && mark_ > kSquelchRatio * space_) {
        // The turn from the last value: the angle of filtered * conj(last).
        const double turn = TurnAngle(im * lastFiltered_.real() - re * lastFiltered_.imag(),
                                      re * lastFiltered_.real() + im * lastFiltered_.imag());
        const double off = turn - drift_;
        drift_ += driftFollow_ * off;
        // SnrInFilter() above kDriftRateSnr, without its division (a mark value at a time).
        if (sinceUnknown_ > settings_.length && kPi * mark_ * mark_ > 4 * kDriftRateSnr * space_ * space_) {
            driftRate_ = std::clamp(driftRate_ + driftRateFollow_ * off, -mostDriftRate_, mostDriftRate_);
        }
    }
    lastFiltered_ = {re, im};
    return magnitude;
}

// Takes the newest envelope value and gives the loudest of the last
// 2 look + 1, which centre on the value now judged. The caller pushes the
// value's window entry, once it is all worked out.
double KeyingDetector::NearbyPeak(double envelope) {
    ++count_;
    return peak_.Push(envelope);
}

void KeyingDetector::Prime(const std::complex<float> *values, std::size_t count) {
    KeyingDetector probe(settings_);
    std::vector<double> envelope;
    std::vector<std::complex<double>> filtered;
    envelope.reserve(count);
    filtered.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        envelope.push_back(probe.Envelope(values[i].real(), values[i].imag()));
        filtered.push_back(probe.lastFiltered_);
    }
    const int length = settings_.length;
    if (envelope.size() > static_cast<std::size_t>(length)) {
        envelope.erase(envelope.begin(), envelope.begin() + length); // still filling
        filtered.erase(filtered.begin(), filtered.begin() + length);
    }
    if (envelope.empty()) {
        return;
    }
    TwoLevels(envelope, space_, mark_);
    heardPower_ = 0;
    for (const double v : envelope) {
        heardPower_ += v * v;
    }
    heardPower_ /= static_cast<double>(envelope.size());
    fadePower_ = heardPower_;
    // How far the tone is off over these seconds: the mean turn from value
    // to value where marks are heard, so that the first marks already keep
    // their phase.
    const double loud = space_ + kDownAt * (mark_ - space_);
    std::complex<double> turns{0, 0};
    for (std::size_t i = 1; i < envelope.size(); ++i) {
        if (envelope[i] > loud && envelope[i - 1] > loud) {
            turns += filtered[i] * std::conj(filtered[i - 1]);
        }
    }
    drift_ = turns != std::complex<double>{0, 0} ? std::arg(turns) : 0.0;
    // The low group holds the edges of marks, and in a fade the weak marks
    // too: the noise is the quietest values, whatever the fading.
    space_ = std::min(space_, NoiseMean(envelope));
    noiseVariance_ = VarianceOfNoise();
    // What came before the first seconds is unknown: the first mark must
    // stand out as after a long silence.
    sinceChange_ = kLongSilenceSpans * length + 1;
}

void KeyingDetector::Process(const std::complex<float> *input, std::size_t count, std::vector<KeyingDecision> &output) {
    output.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = Step(input[i]);
    }
}

KeyingDecision KeyingDetector::Step(const std::complex<float> &value, float heard, const std::complex<float> &crash,
                                    float through) {
    const float valueRe = value.real();
    const float valueIm = value.imag();
    sinceUnknown_ = heard < 1 ? 0 : sinceUnknown_ + 1;
    const double newest = Envelope(valueRe, valueIm);
    const double nearby = NearbyPeak(newest);
    drift_ += driftRate_; // the tone goes on moving between the marks
    // Turned back by the drift heard, so that a tone a little off keeps
    // its phase from mark to mark: the turn is small, e^-jd is 1 - jd -
    // d^2/2 to a millionth, and the rotor is put back on the unit circle
    // now and then.
    const double turnRe = 1 - drift_ * drift_ / 2;
    const double turnIm = -drift_;
    unturn_ = {unturn_.real() * turnRe - unturn_.imag() * turnIm, unturn_.real() * turnIm + unturn_.imag() * turnRe};
    if ((count_ & (kRenormaliseEvery - 1)) == 0) {
        unturn_ /= std::abs(unturn_);
    }
    Windowed added;
    added.envelope = newest;
    const auto unturnRe = static_cast<float>(unturn_.real());
    const auto unturnIm = static_cast<float>(unturn_.imag());
    added.value = {valueRe * unturnRe - valueIm * unturnIm, valueRe * unturnIm + valueIm * unturnRe};
    added.heard = heard;
    added.crash = through > 0 ? std::complex<float>{crash.real() * unturnRe - crash.imag() * unturnIm,
                                                    crash.real() * unturnIm + crash.imag() * unturnRe}
                              : std::complex<float>{0, 0};
    added.through = through;
    // The marks nearby: the mean of the values in the window above half
    // its peak. Noise lifts a peak more than it lifts such a mean.
    added.counted = newest > 0.5 * (space_ + nearby);
    if (added.counted) {
        markSum_ += newest;
        ++markCount_;
    }
    window_.PushFull(added);
    const long leaving = count_ - 1 - 2 * look_ - 1;
    if (leaving >= 0 && At(leaving).counted) {
        markSum_ -= At(leaving).envelope;
        --markCount_;
    }
    // The short window centres on the value judged as well; it is fed only
    // while the marks stand well out of the noise (the last value judged
    // says), and is trusted once it has been fed across.
    const long entering = count_ - 1 - look_ + fast_.span();
    const double followRatio = closeFollow_ ? kCloseFollowRatio : kFastFollowRatio;
    const bool strong = mark_ > followRatio * space_;
    fastFed_ = strong ? fastFed_ + 1 : 0;
    double fastMark = strong && entering >= 0 ? fast_.Push(At(entering).envelope) : 0.0;
    // The narrower window only while the marks flutter, and trusted once
    // fed across as the wider one.
    const long flutterEntering = count_ - 1 - look_ + flutterFast_.span();
    const bool fluttering = flutter_ && strong && flutterEntering >= 0;
    flutterFed_ = fluttering ? flutterFed_ + 1 : 0;
    const double flutterMark = fluttering ? flutterFast_.Push(At(flutterEntering).envelope) : 0.0;
    const bool byFlutter = flutterFed_ > 2 * flutterFast_.span();
    if (byFlutter) {
        fastMark = flutterMark;
    }
    const double nearRatio = byFlutter ? kFlutterNearRatio : kFastNearRatio;
    KeyingDecision decision;
    if (count_ <= look_) {
        decision.noiseVariance = NoiseVariance();
        decision.snrInFilter = SnrInFilter();
        return decision; // nothing to judge yet: key up
    }
    const int length = settings_.length;
    const double envelope = At(count_ - 1 - look_).envelope;
    const long middle = count_ - 1 - look_ - (length - 1) / 2;
    decision.value = middle >= 0 ? At(middle).value : std::complex<float>{0, 0};
    decision.heard = middle >= 0 ? At(middle).heard : 1.0f;
    decision.unknown = decision.heard <= 0;
    if (decision.unknown) {
        decision.crash = At(middle).crash;
        decision.through = At(middle).through;
    }
    const double localMark = markCount_ * 2 >= length ? markSum_ / markCount_ : 0;
    // After a long silence (or before the first mark) a new mark must stand
    // out further, from the noise and beside the level of the last marks: a
    // lone burst of noise is not the start of a transmission, nor is a
    // neighbour's leakage, weak keying that this signal's own marks hide
    // once they come. The last marks are forgotten as the silence goes on.
    const int silence = keyDown_ ? 0 : sinceChange_ - kLongSilenceSpans * length;
    const bool longSilence = silence > 0;
    // So must a lone mark far below the last one keyed once the gap has
    // outlasted the look (no mark of this sender's lies in the window): a
    // burst of noise alone in a long gap (a Farnsworth sender's, a pause
    // between turns) stands out of the noise as far as a weaker sender's
    // first dot may (3 to 4 times its mean), but his next mark, a dit
    // after it, makes his no lone one. Not where the marks flutter, whose
    // next may well lie that far below the last; nor where a value in the
    // window was not wholly heard (a crash's blank or tail, which the
    // decoder reads apart).
    const bool loneWeak = settings_.deepFades && !flutter_ && !keyDown_ && sinceChange_ > look_ &&
                          sinceUnknown_ > 2 * look_ + length && markCount_ < kLoneMarkSpans * length &&
                          localMark < kSilenceMarkShare * lastKeyedMark_;
    const bool near = longSilence ? localMark > kSilenceMarkNearRatio * space_ &&
                                        localMark > kSilenceMarkShare * mark_ * std::exp(-silence / (kForgetSeconds * settings_.rate))
                                  : localMark > (loneWeak ? kSilenceMarkNearRatio : kMarkNearRatio) * space_;
    // Where the marks stand well out of the noise, a mark faded below its
    // neighbours is judged against the peak of a dit or so on either side:
    // fast fading moves the level that quickly. So, with deepFades, is a
    // mark faded far below a loud one within the 3 dits, which leaves too
    // few values above half the window's peak for a mean of the marks
    // nearby: the level of the last seconds would stand in for it, and
    // lose it.
    const bool fast = (byFlutter || fastFed_ > 2 * fast_.span()) && fastMark > nearRatio * space_ &&
                      ((near && localMark > followRatio * space_ &&
                        (!settings_.neighbours || fastMark >= kFastDeepest * localMark)) ||
                       (settings_.deepFades && !longSilence && localMark == 0));
    // Where neither can be measured (a mark faded far below those a few
    // dits away, which have left the window or count for too few values),
    // the level last measured so stands in, with SetCloseFollow and where
    // the marks stand out of the noise as the fast level needs: before a
    // fade and after it the level is much the same, where that of the last
    // seconds may stand several times higher and weigh the faded mark as a
    // firm gap. Beside a word gap it is that of the marks before it.
    const double held = closeFollow_ && strong && !longSilence && nearMark_ > 0 ? std::min(mark_, nearMark_) : mark_;
    const double mark = fast ? (localMark > 0 ? std::min(fastMark, localMark) : fastMark) : near ? localMark : held;
    if (fast || near) {
        nearMark_ = mark;
    }
    const bool before = keyDown_;
    decision.mark = mark;
    if (settings_.deepFades && !settings_.neighbours) {
        powerSum_ += newest * newest;
        if (++powerCount_ == kFadeEvery) {
            FollowFade();
        }
    }
    const bool byHeard = deepInFade_ && mark < kFadeKeyWeakest * space_ && heardLevel_ > kFadeKeyHeard * space_ &&
                         mark > kFadeKeyOver * heardLevel_ && sinceUnknown_ > kFadeKeyClearSeconds * settings_.rate;
    const double keyMark = byHeard ? std::max(heardLevel_, kFadeKeyLowest * space_) : mark;
    const double span = keyMark - space_;
    if (keyMark < kSquelchRatio * space_ || span <= 0) {
        keyDown_ = false;
    } else {
        keyDown_ = envelope > space_ + (keyDown_ ? kUpAt : kDownAt) * span;
    }
    sinceChange_ = keyDown_ == before ? sinceChange_ + 1 : 0;
    if (keyDown_ && sinceUnknown_ > length) {
        lastKeyedMark_ = mark; // not a crash's tail, which lifts it
    }
    FollowLevels(envelope, mark);
    decision.keyDown = keyDown_;
    decision.noiseVariance = NoiseVariance();
    decision.snrInFilter = SnrInFilter();
    return decision;
}

// The newest envelope values are look() ahead of the value judged, which
// the short mean square then lags by about as much as they lead.
void KeyingDetector::FollowFade() {
    const double power = powerSum_ / kFadeEvery;
    powerSum_ = 0;
    powerCount_ = 0;
    heardPower_ += heardFollow_ * (power - heardPower_);
    fadePower_ += fadeFollow_ * (power - fadePower_);
    // The noise's envelope is Rayleigh: its mean square is 4 / pi times
    // the square of its mean.
    const double noisePower = 4 / kPi * space_ * space_;
    const double fadeLevel = std::sqrt(std::max(0.0, fadePower_ - noisePower) / kMarkDuty);
    fadePeak_ = fadeLevel > fadePeak_ ? fadeLevel : fadePeak_ + fadePeakFollow_ * (fadeLevel - fadePeak_);
    deepInFade_ = fadeLevel < kFadeShare * fadePeak_;
    heardLevel_ = deepInFade_ ? std::sqrt(std::max(0.0, heardPower_ - noisePower) / kMarkDuty) : 0;
}

void KeyingDetector::FollowLevels(double envelope, double mark) {
    if (mark > mark_) {
        mark_ += markAttack_ * (mark - mark_);
    } else {
        mark_ += markDecay_ * (mark - mark_);
    }
    // The noise is measured once the mean has let go of the last mark, and
    // not from values near the threshold, which may be a faded mark.
    const double threshold = space_ + kDownAt * (mark - space_);
    if (!keyDown_ && sinceChange_ >= settings_.length && envelope < 0.5 * (space_ + threshold)) {
        space_ += spaceFollow_ * (envelope - space_);
        noiseVariance_ = VarianceOfNoise();
    }
    mark_ = std::max(mark_, kLowestMarkRatio * space_);
}

// The noise's envelope after the running mean is Rayleigh with the mean
// space_, from values whose variance is length times that of the mean.
double KeyingDetector::VarianceOfNoise() const { return 4 * space_ * space_ * settings_.length / kPi; }

double KeyingDetector::SnrInFilter() const {
    if (space_ <= 0) {
        return mark_ > 0 ? std::numeric_limits<double>::infinity() : 0; // no noise at all
    }
    // The noise envelope is Rayleigh: its mean is sqrt(pi)/2 of its RMS.
    return kPi * mark_ * mark_ / (4 * space_ * space_);
}

} // namespace tolvane::dsp
