// SPDX-License-Identifier: MIT
#include "morse_signal.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "codepage.h"
#include "morse_table.h"

namespace tolvane::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Spacing {
    double dit;
    double charGap; // between characters, seconds
    double wordGap;
};

Spacing SpacingAt(const Keying &k, double wpm) {
    const double dit = 1.2 / wpm;
    if (k.farnsworthWpm <= 0 || k.farnsworthWpm >= wpm) {
        return {dit, 3 * dit, k.wordGapDits * dit};
    }
    const double s = k.farnsworthWpm;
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
            if (!out.empty() && !out.back().empty()) {
                out.emplace_back();
            }
            continue;
        }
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

} // namespace

std::vector<KeyRun> KeyText(const std::string &text, const Keying &keying) {
    std::mt19937 random(keying.seed);
    std::normal_distribution<double> normal(0, 1);
    const auto vary = [&](double seconds) {
        if (keying.jitter <= 0) {
            return seconds;
        }
        return seconds * (1 + keying.jitter * std::clamp(normal(random), -2.0, 2.0));
    };
    const std::vector<std::string> patterns = Patterns(text);
    std::vector<KeyRun> runs;
    for (std::size_t c = 0; c < patterns.size(); ++c) {
        const double progress = patterns.size() > 1 ? static_cast<double>(c) / (patterns.size() - 1) : 0;
        const double wpm = keying.endWpm > 0 ? keying.wpm + (keying.endWpm - keying.wpm) * progress : keying.wpm;
        const Spacing spacing = SpacingAt(keying, wpm);
        const double weight = keying.weightingDits * spacing.dit;
        const std::string &pattern = patterns[c];
        if (pattern.empty()) {
            // A word gap replaces the character gap already sent.
            runs.back().seconds += vary(spacing.wordGap - spacing.charGap);
            continue;
        }
        for (std::size_t e = 0; e < pattern.size(); ++e) {
            runs.push_back({true, vary((pattern[e] == '-' ? 3 : 1) * spacing.dit + weight)});
            const bool last = e + 1 == pattern.size();
            runs.push_back({false, vary((last ? spacing.charGap : spacing.dit) - weight)});
        }
    }
    return runs;
}

std::vector<float> Render(const std::vector<Station> &stations, const Conditions &conditions) {
    const double rate = conditions.sampleRate;
    double length = 0;
    std::vector<std::vector<KeyRun>> keyed;
    for (const Station &station : stations) {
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
                    if (rise > 0 && time < t + rise) {
                        shape = 0.5 - 0.5 * std::cos(kPi * std::max(0.0, time - t) / rise);
                    } else if (rise > 0 && time > end) {
                        shape = 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (time - end) / rise));
                    } else if (rise <= 0 && time >= end) {
                        break;
                    }
                    // A drift moves the frequency evenly over the recording.
                    const double drift = s == 0 ? conditions.driftHz / (length + conditions.tailSeconds) : 0;
                    const double phase = 2 * kPi * (station.toneHz * time + drift * time * time / 2);
                    double gain = station.amplitude;
                    if (conditions.fadeDb > 0 && s == 0) {
                        const double depth = 0.5 - 0.5 * std::cos(2 * kPi * conditions.fadeHz * time);
                        gain *= std::pow(10.0, -conditions.fadeDb * depth / 20);
                    }
                    mono[at] += gain * shape * std::sin(phase);
                }
            }
            t = end;
            at = std::max(at, static_cast<std::size_t>(t * rate));
        }
    }
    std::mt19937 random(conditions.seed);
    std::normal_distribution<double> normal(0, 1);
    double sigma = 0;
    if (std::isfinite(conditions.snrDb) && !stations.empty()) {
        const double a = stations.front().amplitude;
        sigma = std::sqrt(a * a / 2 / (std::pow(10.0, conditions.snrDb / 10) * 500 / (rate / 2)));
    }
    std::vector<float> out(frames * static_cast<std::size_t>(conditions.channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double time = static_cast<double>(i) / rate;
        double v = mono[i];
        if (conditions.humAmplitude > 0) {
            for (int h = 1; h <= 7; ++h) {
                v += conditions.humAmplitude / h * std::sin(2 * kPi * 50 * h * time);
            }
        }
        if (conditions.carrierAmplitude > 0) {
            v += conditions.carrierAmplitude * std::sin(2 * kPi * conditions.carrierHz * time);
        }
        for (int c = 0; c < conditions.channels; ++c) {
            const double noisy = v + (sigma > 0 ? sigma * normal(random) : 0);
            out[i * static_cast<std::size_t>(conditions.channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(std::clamp(noisy, -1.0, 1.0));
        }
    }
    return out;
}

std::vector<int16_t> ToPcm16(const std::vector<float> &samples) {
    std::vector<int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float v) {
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
            out += name == "<BT>" ? "=" : name == "<AR>" ? "+" : name == "<KN>" ? "(" : name == "<AS>" ? "&" : name;
            i = close;
            continue;
        }
        const char c = text[i];
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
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
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return b.empty() ? (a.empty() ? 0.0 : 1.0) : static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

} // namespace tolvane::test
