// SPDX-License-Identifier: MIT
#include "morse_signal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>

#include "codepage.h"
#include "morse_table.h"

namespace tolvane::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kHumHarmonics = 7; // the hum: 50 Hz and its harmonics up to the 7th, each at 1/h

struct Spacing {
    double dit;
    double charGap; // between characters, seconds
    double wordGap;
};

// A standard word is 50 dits, so a dit lasts 1.2 / wpm seconds: at 20 wpm 0.06 s, with a character
// gap of 0.18 s and, at 7 dits, a word gap of 0.42 s. An effective speed at or above `wpm` would
// shrink the gaps, so it is ignored.
Spacing SpacingAt(const Keying &k, double wpm) {
    const double dit = 1.2 / wpm;
    if (k.farnsworthWpm <= 0 || k.farnsworthWpm >= wpm) {
        return {dit, 3 * dit, k.wordGapDits * dit};
    }
    const double s = k.farnsworthWpm;
    // `ta` is the time left for spacing in one word: 60 / s seconds in all, less the 31 dits (37.2
    // / wpm) inside characters. It is shared over the 19 dits of spacing. At 20 wpm slowed to 10
    // it is 4.14 s, giving character gaps of 0.65 s and 7-dit word gaps of 1.53 s.
    const double ta = (60 * wpm - 37.2 * s) / (s * wpm);
    return {dit, 3 * ta / 19, k.wordGapDits * ta / 19};
}

// The patterns of the text's characters, a prosign as one pattern; "" for
// a word gap.
std::vector<std::string> Patterns(const std::string &text) {
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        if (c == u' ') {
            // Spaces at the start are dropped and a run of them gives one gap, so " e  t" becomes
            // ".", "", "-".
            if (!out.empty() && !out.back().empty()) {
                out.emplace_back();
            }
            continue;
        }
        // A '<' needs its '>'. The letters between are joined with no gap, so "<SK>" gives
        // "...-.-". Setting `i` to the '>' lets the loop step past it.
        if (c == u'<') {
            const std::size_t close = wide.find(u'>', i);
            std::string pattern;
            for (std::size_t j = i + 1; j < close; ++j) {
                pattern += std::string(morse::PatternFor(wide[j]));
            }
            out.push_back(pattern);
            i = close;
            continue;
        }
        out.emplace_back(morse::PatternFor(c));
    }
    return out;
}

// A complex Gaussian gain with a spectrum flat up to `dopplerHz`: a sum of
// unit phasors of random phase at frequencies drawn evenly over +-dopplerHz,
// scaled to a mean power of 1, tabled every millisecond and interpolated.
class RayleighGain {
  public:
    RayleighGain(double dopplerHz, double seconds, uint32_t seed) {
        constexpr int kPaths = 32;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> frequency(-dopplerHz, dopplerHz);
        std::uniform_real_distribution<double> phase(0, 2 * kPi);
        std::vector<std::complex<double>> start(kPaths);
        std::vector<std::complex<double>> step(kPaths);
        for (int k = 0; k < kPaths; ++k) {
            // Each of the 32 phasors has power 1/32, so their sum has a mean power of 1.
            start[k] = std::polar(1.0 / std::sqrt(kPaths), phase(random));
            // The turn made in one table step: a path at 5 Hz moves 0.005 of a circle each
            // millisecond. Multiplying by it repeatedly saves a sine and cosine per entry.
            step[k] = std::polar(1.0, 2 * kPi * frequency(random) / kTableRate);
        }
        // One spare entry covers the fraction cut off and one the right-hand neighbour in At. The
        // table thus has at least two entries, and size() - 2 cannot wrap.
        table_.resize(static_cast<std::size_t>(seconds * kTableRate) + 2);
        for (auto &g : table_) {
            g = 0;
            for (int k = 0; k < kPaths; ++k) {
                g += start[k];
                start[k] *= step[k];
            }
        }
    }
    std::complex<double> At(double time) const {
        // Time 0.0025 s gives position 2.5, halfway between entries 2 and 3. Times before 0 read
        // the first entry and times past the end hold the last.
        const double at = std::max(0.0, time * kTableRate);
        const auto i = std::min(static_cast<std::size_t>(at), table_.size() - 2);
        const double f = std::min(1.0, at - static_cast<double>(i));
        return table_[i] * (1 - f) + table_[i + 1] * f;
    }

  private:
    static constexpr double kTableRate = 1000;
    std::vector<std::complex<double>> table_;
};

// Static crashes: Poisson arrivals, each a burst of white noise starting at
// 20 to 40 times `sigma` (RMS) and decaying in 3 to 30 ms.
class Crashes {
  public:
    Crashes(double perSecond, double sigma, double rate, uint32_t seed)
        : random_(seed), sigma_(sigma), rate_(rate), perSample_(perSecond / rate) {
        // The first crash waits a random time like the others. `perSecond` must be above 0, as it
        // sets the rate of the exponential distribution; 2 a second at 8000 Hz means 4000 samples
        // between crashes on average.
        next_ = Arrival();
    }
    // Call once for each sample in order, since every call moves time on by one sample.
    double Next() {
        // A loop and not a test, because several crashes can arrive within one sample. Adding to
        // `next_` keeps the fraction left over, so the average rate stays true.
        while (next_ <= 0) {
            const double tau = std::uniform_real_distribution<double>(0.003, 0.030)(random_);
            const double rms = std::uniform_real_distribution<double>(20, 40)(random_) * sigma_;
            bursts_.push_back({rms, std::exp(-1 / (tau * rate_))});
            next_ += Arrival();
        }
        next_ -= 1;
        // Independent noises add in power, so one normal draw scaled by the root of the sum stands
        // for all bursts: RMS 3 and 4 together give 5.
        double power = 0;
        for (auto &b : bursts_) {
            power += b.rms * b.rms;
            b.rms *= b.decay;
        }
        // A burst fades by a constant factor and never reaches zero, so it is dropped at a
        // thousandth of the background to keep the list short.
        bursts_.erase(std::remove_if(bursts_.begin(), bursts_.end(), [&](const Burst &b) { return b.rms < 1e-3 * sigma_; }),
                      bursts_.end());
        return power > 0 ? std::sqrt(power) * normal_(random_) : 0;
    }

  private:
    double Arrival() { return std::exponential_distribution<double>(perSample_)(random_); }
    struct Burst {
        double rms;
        double decay;
    };
    std::mt19937 random_;
    std::normal_distribution<double> normal_{0, 1};
    double sigma_;
    double rate_;
    double perSample_;
    // Samples left until the next arrival, fractions included.
    double next_ = 0;
    std::vector<Burst> bursts_;
};

// One biquad section (transposed direct form II).
struct Biquad {
    double b0, b1, b2, a1, a2;
    // The section's memory of past samples, so each channel needs its own.
    double z1 = 0, z2 = 0;
    double Process(double x) {
        const double y = b0 * x + z1;
        // This uses the old z2, so it must come before z2 is replaced.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A 4th-order Butterworth high-pass at `lowHz` and low-pass at `highHz`
// (two sections each, Q 0.541 and 1.307), unit gain between.
std::vector<Biquad> BandPass(double lowHz, double highHz, double rate) {
    std::vector<Biquad> sections;
    for (const double q : {0.5411961, 1.3065630}) {
        for (const bool high : {true, false}) {
            // The corner as an angle per sample; it must lie below half the sample rate.
            const double w = 2 * kPi * (high ? lowHz : highHz) / rate;
            const double alpha = std::sin(w) / (2 * q);
            const double c = std::cos(w);
            const double a0 = 1 + alpha;
            // The high-pass coefficients sum to zero, which blocks a constant level. The low-pass
            // ones sum to 2 - 2c, the same as the denominator's, for a gain of 1 there.
            const double b0 = high ? (1 + c) / 2 : (1 - c) / 2;
            const double b1 = high ? -(1 + c) : 1 - c;
            // The values fill b0, b1, b2, a1, a2 in that order, with b2 equal to b0. Dividing by
            // a0 lets Process do without it.
            sections.push_back({b0 / a0, b1 / a0, b0 / a0, -2 * c / a0, (1 - alpha) / a0});
        }
    }
    return sections;
}

// A receiver's AGC: the envelope of |x|, one pole each way, divides.
struct Agc {
    // The share of the distance to the new magnitude that the envelope covers in one sample,
    // rising and falling.
    double attack;
    double decay;
    double envelope = 0;
    double Process(double x) {
        constexpr double kOutputLevel = 0.3; // the envelope's level out
        const double magnitude = std::abs(x);
        envelope += (magnitude > envelope ? attack : decay) * (magnitude - envelope);
        // The floor prevents division by zero in silence. A sudden start overshoots until the
        // envelope catches up: from silence, 0.5 with an attack of 0.1 sets the envelope to 0.05
        // and gives 3, which Render clips.
        return kOutputLevel * x / std::max(envelope, 1e-6);
    }
};

} // namespace

// Keys the text again to add up its runs. KeyText gives the same runs for the same keying, so this
// agrees with Render. The sum includes the gap after the last mark.
double EndSeconds(const Station &station) {
    double end = station.startSeconds;
    for (const KeyRun &run : KeyText(station.text, station.keying)) {
        end += run.seconds;
    }
    return end;
}

std::vector<KeyRun> KeyText(const std::string &text, const Keying &keying) {
    // A new generator on each call makes the result depend on the arguments alone.
    std::mt19937 random(keying.seed);
    std::normal_distribution<double> normal(0, 1);
    const auto vary = [&](double seconds) {
        if (keying.jitter <= 0) {
            return seconds;
        }
        // The clamp bounds the change: a jitter of 0.1 gives 0.8 to 1.2 times the length. Below
        // 0.5 no length can reach zero.
        return seconds * (1 + keying.jitter * std::clamp(normal(random), -2.0, 2.0));
    };
    const std::vector<std::string> patterns = Patterns(text);
    std::vector<KeyRun> runs;
    for (std::size_t c = 0; c < patterns.size(); ++c) {
        // Runs from 0 at the first pattern to 1 at the last, word gaps counted as patterns. With
        // 11 patterns from 20 to 30 wpm, the sixth is keyed at 25. A single pattern stays at 0,
        // avoiding a division by zero.
        const double progress = patterns.size() > 1 ? static_cast<double>(c) / (patterns.size() - 1) : 0;
        const double wpm = keying.endWpm > 0 ? keying.wpm + (keying.endWpm - keying.wpm) * progress : keying.wpm;
        const Spacing spacing = SpacingAt(keying, wpm);
        const double weight = keying.weightingDits * spacing.dit;
        const std::string &pattern = patterns[c];
        // Only the difference is added: at 20 wpm 0.24 s on top of the 0.18 s already there makes
        // 0.42 s.
        if (pattern.empty()) {
            // A word gap replaces the character gap already sent.
            runs.back().seconds += vary(spacing.wordGap - spacing.charGap);
            continue;
        }
        for (std::size_t e = 0; e < pattern.size(); ++e) {
            runs.push_back({true, vary((pattern[e] == '-' ? 3 : 1) * spacing.dit + weight)});
            const bool last = e + 1 == pattern.size();
            // What the mark gained is taken from its gap, so the overall speed holds: at a
            // weighting of 0.5 a dit lasts 1.5 dits and the gap after it 0.5. Marks and gaps
            // alternate, and the text ends on a gap.
            runs.push_back({false, vary((last ? spacing.charGap : spacing.dit) - weight)});
        }
    }
    return runs;
}

double NoiseSigma(double amplitude, double snrDb, double sampleRate) {
    // The tone's power is half its peak squared, and white noise puts 500 / (sampleRate / 2) of
    // its power into 500 Hz. For amplitude 0.5 at 0 dB and 8000 Hz both are 0.125, so the RMS is
    // 1.
    return std::sqrt(amplitude * amplitude / 2 / (std::pow(10.0, snrDb / 10) * 500 / (sampleRate / 2)));
}

void FitUnderFullScale(std::vector<Station> &stations, Conditions &conditions) {
    double peak = conditions.carrierAmplitude;
    for (int h = 1; h <= kHumHarmonics; ++h) {
        peak += conditions.humAmplitude / h;
    }
    for (const Station &station : stations) {
        peak += station.amplitude;
    }
    // An infinite SNR means no noise. Otherwise the first station sets the level, as in Render.
    if (!stations.empty() && std::isfinite(conditions.snrDb)) {
        peak += 4.5 * NoiseSigma(stations.front().amplitude, conditions.snrDb, conditions.sampleRate);
    }
    if (peak > 0.9) {
        // The noise needs no scaling of its own, because Render derives it from the first
        // station's reduced amplitude. A lone station of 0.5 at 0 dB and 8000 Hz peaks at 0.5 +
        // 4.5 = 5, so it is scaled by 0.18 to 0.09.
        const double scale = 0.9 / peak;
        for (Station &station : stations) {
            station.amplitude *= scale;
        }
        conditions.humAmplitude *= scale;
        conditions.carrierAmplitude *= scale;
    }
}

std::vector<float> Render(const std::vector<Station> &stations, const Conditions &conditions) {
    const double rate = conditions.sampleRate;
    double length = 0;
    std::vector<std::vector<KeyRun>> keyed;
    for (const Station &station : stations) {
        // All stations are keyed first because the latest end sets the length of the recording.
        // The runs are kept for the rendering below.
        keyed.push_back(KeyText(station.text, station.keying));
        double end = station.startSeconds;
        for (const KeyRun &run : keyed.back()) {
            end += run.seconds;
        }
        length = std::max(length, end);
    }
    const auto frames = static_cast<std::size_t>((length + conditions.tailSeconds) * rate);
    std::vector<double> mono(frames, 0.0);
    const double rise = conditions.riseMs / 1000;
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const Station &station = stations[s];
        std::unique_ptr<RayleighGain> rayleigh;
        if (conditions.rayleighHz > 0) {
            // Each station gets its own seed, so they fade independently.
            rayleigh = std::make_unique<RayleighGain>(conditions.rayleighHz, length + conditions.tailSeconds,
                                                      conditions.seed * 31 + static_cast<uint32_t>(s) + 1);
        }
        double t = station.startSeconds;
        std::size_t at = static_cast<std::size_t>(t * rate);
        for (const KeyRun &run : keyed[s]) {
            const double end = t + run.seconds;
            if (run.down) {
                // Each mark rises and falls with a raised cosine; the tone
                // runs on in phase across marks (its phase is the time's).
                for (; at < frames && static_cast<double>(at) / rate < end + rise; ++at) {
                    const double time = static_cast<double>(at) / rate;
                    double shape = 1;
                    // The rise starts at the mark's start and the fall at its end, so both
                    // half-level points come half a rise late and the mark keeps its length. The
                    // fall runs on into the following gap.
                    if (rise > 0 && time < t + rise) {
                        shape = 0.5 - 0.5 * std::cos(kPi * std::max(0.0, time - t) / rise);
                    } else if (rise > 0 && time > end) {
                        shape = 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (time - end) / rise));
                    } else if (rise <= 0 && time >= end) {
                        break;
                    }
                    // A drift moves the frequency evenly over the recording.
                    const double drift = s == 0 ? conditions.driftHz / (length + conditions.tailSeconds) : 0;
                    // The phase is the integral of the frequency, hence the half: a drift of 10 Hz
                    // over 20 s is 0.5 Hz per second, and the tone ends 10 Hz higher. Without the
                    // half it would move twice as far.
                    const double phase = 2 * kPi * (station.toneHz * time + drift * time * time / 2);
                    double gain = station.amplitude;
                    if (conditions.fadeDb > 0 && s == 0) {
                        // The depth swings from 0 to 1 and back, starting at no fade. A fade of 20
                        // dB takes the amplitude down to a tenth at its deepest.
                        const double depth = 0.5 - 0.5 * std::cos(2 * kPi * conditions.fadeHz * time);
                        gain *= std::pow(10.0, -conditions.fadeDb * depth / 20);
                    }
                    if (rayleigh != nullptr) {
                        const std::complex<double> g = rayleigh->At(time);
                        // The complex gain changes both the level and the phase of the tone: a
                        // purely real gain of 1 leaves the plain sine.
                        mono[at] += gain * shape * (g.real() * std::sin(phase) + g.imag() * std::cos(phase));
                    } else {
                        mono[at] += gain * shape * std::sin(phase);
                    }
                }
            }
            t = end;
            // Skips the gap but does not go back over samples that a fall has already filled,
            // since adding to them again would double the tone.
            at = std::max(at, static_cast<std::size_t>(t * rate));
        }
    }
    // Background noise, fading, crashes and hiss each have a generator of their own, so turning
    // one on leaves the background noise draws as they were.
    std::mt19937 random(conditions.seed);
    std::normal_distribution<double> normal(0, 1);
    double sigma = 0;
    if (std::isfinite(conditions.snrDb) && !stations.empty()) {
        sigma = NoiseSigma(stations.front().amplitude, conditions.snrDb, rate);
    }
    const auto channels = static_cast<std::size_t>(conditions.channels);
    std::unique_ptr<Crashes> crashes;
    // A crash's strength is a multiple of the background RMS, so without noise there is none.
    if (conditions.crashesPerSecond > 0 && sigma > 0) {
        crashes = std::make_unique<Crashes>(conditions.crashesPerSecond, sigma, rate, conditions.seed * 17 + 3);
    }
    std::vector<std::vector<Biquad>> filters;
    if (conditions.noiseLowHz > 0 && conditions.noiseHighHz > 0) {
        // Each channel gets a copy, because the sections carry state from sample to sample.
        filters.assign(channels, BandPass(conditions.noiseLowHz, conditions.noiseHighHz, rate));
    }
    std::vector<Agc> agcs;
    if (conditions.agcAttackMs > 0 && conditions.agcDecayMs > 0) {
        // Turns a time constant into a share per sample: 5 ms at 8000 Hz is 40 samples, giving
        // about 0.025.
        agcs.assign(channels, Agc{1 - std::exp(-1000 / (conditions.agcAttackMs * rate)),
                                  1 - std::exp(-1000 / (conditions.agcDecayMs * rate))});
    }
    std::mt19937 hissRandom(conditions.seed * 13 + 5);
    const double hiss = std::pow(10.0, conditions.hissDbfs / 20);
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double time = static_cast<double>(i) / rate;
        double v = mono[i];
        if (conditions.humAmplitude > 0) {
            for (int h = 1; h <= kHumHarmonics; ++h) {
                v += conditions.humAmplitude / h * std::sin(2 * kPi * 50 * h * time);
            }
        }
        if (conditions.carrierAmplitude > 0) {
            v += conditions.carrierAmplitude * std::sin(2 * kPi * conditions.carrierHz * time);
        }
        // Drawn once per frame, so all channels hear the same crash, while the background noise is
        // drawn for each channel.
        const double crash = crashes != nullptr ? crashes->Next() : 0;
        for (std::size_t c = 0; c < channels; ++c) {
            double noise = (sigma > 0 ? sigma * normal(random) : 0) + crash;
            if (!filters.empty()) {
                for (Biquad &section : filters[c]) {
                    noise = section.Process(noise);
                }
            }
            double heard = v + noise;
            if (!agcs.empty()) {
                heard = agcs[c].Process(heard);
            }
            // The hiss replaces the sound only after the filter and AGC have run, so both are
            // already settled when the receiver comes on.
            if (time < conditions.receiverOnSeconds) {
                heard = hiss * normal(hissRandom);
            }
            out[i * channels + c] = static_cast<float>(std::clamp(heard, -1.0, 1.0));
        }
    }
    return out;
}

std::vector<int16_t> ToPcm16(const std::vector<float> &samples) {
    std::vector<int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float v) {
        // Full scale maps to 32767 and -1 to -32767. The clamp comes before the narrowing, so
        // samples beyond full scale saturate and do not wrap.
        return static_cast<int16_t>(std::lround(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)));
    });
    return pcm;
}

std::string Normalised(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i);
            const std::string name = text.substr(i, close - i + 1);
            // Names not listed, such as "<SK>", are kept whole and in the case they were written.
            out += name == "<BT>" ? "=" : name == "<AR>" ? "+" : name == "<KN>" ? "(" : name == "<AS>" ? "&" : name;
            i = close;
            continue;
        }
        const char c = text[i];
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space) {
            // White space is dropped at the start and after another space; the loop at the end
            // removes the last one.
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            // Only ASCII letters change, so the bytes of other UTF-8 characters pass through.
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

double CharacterErrorRate(const std::string &decoded, const std::string &reference) {
    const std::string a = Normalised(decoded);
    const std::string b = Normalised(reference);
    // One row of the edit distance table is enough, as only the total is wanted. It starts as the
    // cost of missing the first j reference bytes.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the loop has overwritten by
        // the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // "PARI" against "PARIS" is one edit in five, 0.2. Many insertions can take the rate above 1.
    // An empty reference counts as fully wrong unless the decoded text is empty too.
    return b.empty() ? (a.empty() ? 0.0 : 1.0) : static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

std::vector<double> SideErrorRates(const std::string &decoded, const std::vector<Turn> &turns) {
    const std::string a = Normalised(decoded);
    std::string b;
    std::vector<std::size_t> owner; // the side of each reference character
    std::size_t sides = 0;
    for (const Turn &turn : turns) {
        sides = std::max(sides, turn.side + 1);
    }
    std::vector<std::size_t> sizes(sides, 0);
    for (std::size_t t = 0; t < turns.size(); ++t) {
        // The space between two turns belongs to the earlier one, in its size as well as in its
        // errors.
        const std::string part = Normalised(turns[t].text) + (t + 1 < turns.size() ? " " : "");
        b += part;
        owner.insert(owner.end(), part.size(), turns[t].side);
        sizes[turns[t].side] += part.size();
    }
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // The whole table is kept, unlike in CharacterErrorRate, because the walk below traces the
    // edits back through it.
    std::vector<uint32_t> d((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> uint32_t & { return d[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= m; ++j) {
            if (i == 0 || j == 0) {
                at(i, j) = static_cast<uint32_t>(i + j);
            } else {
                at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            }
        }
    }
    std::vector<double> errors(sides, 0);
    // Walks from the end to the start along one cheapest alignment, taking a match or substitution
    // first when several cost the same. An empty reference has no owners, so it skips the walk and
    // every rate stays 0.
    for (std::size_t i = n, j = m; (i > 0 || j > 0) && m > 0;) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0u : 1u)) {
            errors[owner[j - 1]] += a[i - 1] == b[j - 1] ? 0 : 1;
            --i;
            --j;
        } else if (j > 0 && at(i, j) == at(i, j - 1) + 1) {
            errors[owner[j - 1]] += 1;
            --j;
        } else {
            // An extra decoded character: `j` is the index of the reference character after it,
            // and at the very end the last one is used.
            errors[owner[j < m ? j : m - 1]] += 1;
            --i;
        }
    }
    for (std::size_t side = 0; side < sides; ++side) {
        // A side number that no turn uses has size 0 and gets a rate of 0.
        errors[side] = sizes[side] > 0 ? errors[side] / static_cast<double>(sizes[side]) : 0;
    }
    return errors;
}

} // namespace tolvane::test
