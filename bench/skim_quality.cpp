// SPDX-License-Identifier: MIT
// The skimmer on generated bands: 8 stations between 400 and 2600 Hz, at
// least 60 Hz apart, 15 to 35 wpm, each with its own text, some starting
// late and some stopping early, at each SNR (in 500 Hz, the same for all).
// Prints per SNR: stations found, the worst and the mean CER of a station,
// and phantoms (signals shown where no station is), against the limits.
//
// It also prints the CPU cost of skimming the 48 kHz band in real time.
// SKIM_QUALITY_SHOW=1 prints the text of each station not read perfectly.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "morse_signal.h"

namespace {

// A benchmark cannot go on past a refused call: it says which and stops.
int32_t Checked(int32_t result, const char *call) {
    if (result < 0 || (result > 200 && result != TOLVANE_MORSE_DECODE_OK)) {
        std::fprintf(stderr, "%s: %s\n", call, MorseDecodeErrorText(result));
        std::exit(1);
    }
    return result;
}

using tolvane::test::Conditions;
using tolvane::test::Station;

const char *const kTexts[] = {"CQ TEST DL1ABC DL1ABC TEST", "CQ CQ DE W1AW W1AW K",      "TEST F5XYZ F5XYZ TEST",
                              "CQ DX DE JA1ABC JA1ABC K",   "QRZ? DE G3ABC G3ABC K",     "CQ TEST OK1XYZ OK1XYZ",
                              "DE VK2ABC VK2ABC 599 K",     "CQ SM5ABC SM5ABC TEST"};
const double kTones[] = {420, 700, 760, 1100, 1480, 1800, 2210, 2590};
const double kWpm[] = {15, 20, 25, 30, 35, 22, 28, 18};
const double kStarts[] = {0.5, 1.5, 2.5, 9.0, 4.5, 5.5, 14.0, 7.5}; // two come in late

struct Heard {
    float toneHz;
    std::string text;
};

std::vector<Heard> Skim(const std::vector<float> &samples, int32_t rate, double &cpuSeconds) {
    MorseSkimmer *skimmer = nullptr;
    Checked(MorseSkimmerCreate(rate, 200, 3800, &skimmer), "create");
    std::vector<Heard> heard;
    const auto collect = [&] {
        MorseSkimmerSignal signals[64];
        signals[0].size = sizeof signals[0];
        const int32_t count = std::min(Checked(MorseSkimmerSignals(skimmer, signals, 64), "signals"), 64);
        for (int32_t i = 0; i < count; ++i) {
            auto known = std::find_if(heard.begin(), heard.end(),
                                      [&](const Heard &h) { return std::abs(h.toneHz - signals[i].toneHz) < 15; });
            if (known == heard.end()) {
                heard.push_back({signals[i].toneHz, ""});
                known = heard.end() - 1;
            }
            char text[256];
            for (int32_t n; (n = Checked(MorseSkimmerRead(skimmer, signals[i].id, text, sizeof text), "read")) > 0;) {
                known->text.append(text, static_cast<std::size_t>(n));
            }
        }
    };
    const std::clock_t start = std::clock();
    for (std::size_t at = 0; at < samples.size(); at += 4800) {
        Checked(MorseSkimmerFeedFloat(skimmer, samples.data() + at,
                                      static_cast<int32_t>(std::min<std::size_t>(4800, samples.size() - at))),
                "feed");
        collect();
    }
    Checked(MorseSkimmerFlush(skimmer), "flush");
    collect();
    cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    MorseSkimmerDestroy(skimmer);
    heard.erase(std::remove_if(heard.begin(), heard.end(), [](const Heard &h) { return h.text.empty(); }), heard.end());
    return heard;
}

} // namespace

int main() {
    std::printf("%-13s %6s %10s %10s %9s %7s\n", "SNR", "found", "worst CER", "mean CER", "phantoms", "limit");
    double cpuAt48k = 0;
    double audioSeconds = 0;
    // The last rows key hard (no rise and fall): clicks across the band.
    const struct {
        double snr;
        double riseMs;
    } rows[] = {{20, 5}, {12, 5}, {6, 5}, {0, 5}, {35, 0}, {20, 0}};
    for (const auto &row : rows) {
        const double snr = row.snr;
        std::vector<Station> stations;
        for (int i = 0; i < 8; ++i) {
            tolvane::test::Keying keying{kWpm[i], 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
            stations.push_back({kTexts[i], keying, kTones[i], 0.1, kStarts[i]});
        }
        Conditions conditions;
        conditions.sampleRate = 48000;
        conditions.snrDb = snr;
        conditions.riseMs = row.riseMs;
        conditions.tailSeconds = 3;
        conditions.seed = static_cast<uint32_t>(snr + 100);
        tolvane::test::FitUnderFullScale(stations, conditions); // 8 stations and the noise of 0 dB at 0.1 would clip
        const std::vector<float> band = Render(stations, conditions);
        double cpu = 0;
        const std::vector<Heard> heard = Skim(band, 48000, cpu);
        cpuAt48k += cpu;
        audioSeconds += static_cast<double>(band.size()) / 48000;
        int found = 0;
        double worst = 0;
        double sum = 0;
        for (int i = 0; i < 8; ++i) {
            const auto it = std::find_if(heard.begin(), heard.end(),
                                         [&](const Heard &h) { return std::abs(h.toneHz - kTones[i]) < 12; });
            const double cer = it == heard.end() ? 1.0 : tolvane::test::CharacterErrorRate(it->text, kTexts[i]);
            found += it == heard.end() ? 0 : 1;
            if (std::getenv("SKIM_QUALITY_SHOW") != nullptr && cer > 0) {
                std::printf("    %4.0f Hz %2.0f wpm %5.1f%%  %s\n", kTones[i], kWpm[i], 100 * cer,
                            it == heard.end() ? "(not found)" : it->text.c_str());
            }
            worst = std::max(worst, cer);
            sum += cer;
        }
        const int phantoms = static_cast<int>(heard.size()) - found;
        if (std::getenv("SKIM_QUALITY_SHOW") != nullptr) {
            for (const Heard &h : heard) {
                if (std::none_of(std::begin(kTones), std::end(kTones), [&](double t) { return std::abs(h.toneHz - t) < 12; })) {
                    std::printf("    phantom %6.1f Hz: %s\n", h.toneHz, h.text.c_str());
                }
            }
        }
        const double limit = snr >= 6 ? 0.05 : 0.10;
        std::printf("%+5.0f dB%s %4d/8 %9.1f%% %9.1f%% %9d %6.0f%%%s\n", snr, row.riseMs > 0 ? "     " : " hard", found, 100 * worst, 100 * sum / 8, phantoms,
                    100 * limit, found == 8 && worst <= limit && phantoms == 0 ? "" : "  over");
    }
    std::printf("skimming 8 stations at 48 kHz takes %.1f %% of one core in real time (%.2f s of CPU for %.0f s)\n",
                100 * cpuAt48k / audioSeconds, cpuAt48k, audioSeconds);
    return 0;
}
