// SPDX-License-Identifier: MIT
// The decoder's character error rate per reception condition, on
// recordings generated to order: each condition over the same handful of
// realistic texts, fed through the library as a host would feed it. Prints
// one line per condition with the mean and the worst file, and the limit
// that condition is held to.
//
//   decode_quality [FILTER]   (only conditions whose name contains FILTER)
//
// DECODE_QUALITY_SHOW=1 prints each file read with errors, reference and
// decoded text; DECODE_QUALITY_TEXT=N keeps to the Nth text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
using tolvane::test::Keying;
using tolvane::test::Station;

const char *const kTexts[] = {
    "CQ CQ CQ DE W1AW/P W1AW/P K",
    "W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS HANS = QTH MUNICH = HW? W1AW DE DL1ABC KN",
    "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C = 73 <SK>",
    "QST QST DE K1ABC = TEST MSG NR 5 = QRV 7.030 MHZ AT 1800Z = 73 ES GL <AR>",
    "G3ABC DE VK2XYZ/MM 5NN 14 K",
    "QRZ? DE SM5ABC SM5ABC K = 'HI' (TU) \"OK\" $5 @ HOME; 1: 2 _ END!",
};

struct Condition {
    std::string name;
    Keying keying;
    double toneHz;
    Conditions conditions;
    double limit; // the worst CER allowed for a file
    bool secondStation = false;
    double startSeconds = 0.5; // noise alone before the first character
};

std::string Decode(const std::vector<float> &samples, const Conditions &c) {
    MorseDecoder *decoder = nullptr;
    Checked(MorseDecoderCreate(static_cast<int32_t>(c.sampleRate), 0, 0, &decoder), "create");
    const auto channels = static_cast<std::size_t>(c.channels);
    std::vector<float> mono(4096);
    std::string text;
    char piece[256];
    for (std::size_t at = 0; at < samples.size() / channels;) {
        const std::size_t n = std::min(mono.size(), samples.size() / channels - at);
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (std::size_t ch = 0; ch < channels; ++ch) {
                sum += samples[(at + i) * channels + ch];
            }
            mono[i] = sum / static_cast<float>(channels);
        }
        Checked(MorseDecoderFeedFloat(decoder, mono.data(), static_cast<int32_t>(n)), "feed");
        at += n;
    }
    Checked(MorseDecoderFlush(decoder), "flush");
    for (int32_t n; (n = Checked(MorseDecoderRead(decoder, piece, sizeof piece), "read")) > 0;) {
        text.append(piece, static_cast<std::size_t>(n));
    }
    MorseDecoderDestroy(decoder);
    return text;
}

Conditions Noise(double snrDb, double rate = 8000) {
    Conditions c;
    c.sampleRate = rate;
    c.snrDb = snrDb;
    return c;
}

std::vector<Condition> AllConditions() {
    std::vector<Condition> all;
    for (const double wpm : {5.0, 12.0, 20.0, 35.0, 60.0}) {
        for (const double wordGap : {5.0, 7.0}) {
            const std::string name = "clean " + std::to_string(static_cast<int>(wpm)) + " wpm, word gap " +
                                     std::to_string(static_cast<int>(wordGap));
            all.push_back({name, {wpm, 0, 0, wordGap}, 500 + 14 * wpm, Conditions{}, 0.02});
        }
    }
    Conditions stereo44;
    stereo44.sampleRate = 44100;
    stereo44.channels = 2;
    Conditions mono48;
    mono48.sampleRate = 48000;
    all.push_back({"clean 44.1 kHz stereo, 25 wpm, 1200 Hz", {25}, 1200, stereo44, 0.02});
    all.push_back({"clean 48 kHz, 30 wpm, 500 Hz", {30}, 500, mono48, 0.02});
    all.push_back({"+12 dB, 20 wpm", {20}, 700, Noise(12), 0.02});
    all.push_back({"+6 dB, 20 wpm", {20}, 700, Noise(6), 0.02});
    all.push_back({"+6 dB, 48 kHz, 25 wpm", {25}, 800, Noise(6, 48000), 0.02});
    Conditions fading = Noise(20);
    fading.fadeDb = 20;
    all.push_back({"20 dB fading at 0.2 Hz, +20 dB at the peak", {20}, 700, fading, 0.02});
    all.push_back({"heavy weighting (+0.3 dit), +12 dB", {22, 0, 0, 7, 0, 0.3}, 750, Noise(12), 0.02});
    all.push_back({"light weighting (-0.2 dit), +12 dB", {22, 0, 0, 7, 0, -0.2}, 750, Noise(12), 0.02});
    all.push_back({"Farnsworth 20/10, +12 dB", {20, 0, 10}, 650, Noise(12), 0.02});
    all.push_back({"Farnsworth 18/12, 5-dit word gaps", {18, 0, 12, 5}, 650, Noise(20), 0.02});
    all.push_back({"speed change 20 to 30 wpm, +12 dB", {20, 30}, 700, Noise(12), 0.02});
    Conditions hum = Noise(12);
    hum.humAmplitude = 0.1;
    all.push_back({"50 Hz hum with harmonics, +12 dB", {20}, 620, hum, 0.02});
    Conditions carrier = Noise(12);
    carrier.carrierHz = 1250;
    carrier.carrierAmplitude = 0.5;
    all.push_back({"steady carrier 550 Hz away, +12 dB", {20}, 700, carrier, 0.02});
    Conditions drift = Noise(12);
    drift.driftHz = 40;
    all.push_back({"tone drifting 40 Hz, +12 dB", {20}, 700, drift, 0.02});
    all.push_back({"+3 dB, 20 wpm", {20}, 700, Noise(3), 0.03});
    all.push_back({"hand keying, 15 % jitter, +12 dB", {18, 0, 0, 7, 0.15}, 700, Noise(12), 0.03});
    all.push_back({"0 dB, 20 wpm", {20}, 700, Noise(0), 0.05});
    Condition second{"second station 300 Hz away, 10 dB down, +6 dB", {20}, 700, Noise(6), 0.05, true};
    all.push_back(second);
    all.push_back({"hand keying, 20 % jitter, +12 dB", {18, 0, 0, 7, 0.20}, 700, Noise(12), 0.08});
    all.push_back({"-3 dB, 20 wpm", {20}, 700, Noise(-3), 0.15});
    // More energy in each dot than at 20 wpm, and fewer marks in the
    // first seconds to find the speed from.
    all.push_back({"-3 dB, 12 wpm", {12}, 700, Noise(-3), 0.15});
    all.push_back({"0 dB after 4 s of noise alone", {20}, 700, Noise(0), 0.05, false, 4.0});
    all.push_back({"-3 dB after 4 s of noise alone", {20}, 700, Noise(-3), 0.15, false, 4.0});
    // Read whole, the keying keeps its phase from mark to mark: a drifting
    // tone must not cost that.
    Conditions weakDrift = Noise(0);
    weakDrift.driftHz = 40;
    all.push_back({"tone drifting 40 Hz, 0 dB", {20}, 700, weakDrift, 0.05});
    return all;
}

} // namespace

int main(int argc, char **argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%-52s %8s %8s %8s\n", "condition", "mean CER", "worst", "limit");
    int failing = 0;
    for (const Condition &condition : AllConditions()) {
        if (condition.name.find(filter) == std::string::npos) {
            continue;
        }
        double sum = 0;
        double worst = 0;
        int files = 0;
        for (const char *text : kTexts) {
            if (const char *only = std::getenv("DECODE_QUALITY_TEXT"); only != nullptr && std::atoi(only) != files) {
                ++files;
                continue;
            }
            Keying keying = condition.keying;
            keying.seed = static_cast<uint32_t>(files + 1);
            Conditions conditions = condition.conditions;
            conditions.seed = static_cast<uint32_t>(100 + files);
            std::vector<Station> stations{{text, keying, condition.toneHz, 0.5, condition.startSeconds}};
            if (condition.secondStation) {
                stations.push_back({"TEST DE OK1XYZ OK1XYZ TEST 5NN 001", {26}, condition.toneHz + 300, 0.5 * 0.316, 0.8});
            }
            const std::string decoded = Decode(Render(stations, conditions), conditions);
            const double cer = tolvane::test::CharacterErrorRate(decoded, text);
            if (std::getenv("DECODE_QUALITY_SHOW") != nullptr && cer > 0) {
                std::printf("    %5.1f%%  %s\n           %s\n", 100 * cer, tolvane::test::Normalised(text).c_str(),
                            decoded.c_str());
            }
            sum += cer;
            worst = std::max(worst, cer);
            ++files;
        }
        const bool ok = worst <= condition.limit + 1e-9;
        failing += ok ? 0 : 1;
        std::printf("%-52s %7.1f%% %7.1f%% %7.0f%%%s\n", condition.name.c_str(), 100 * sum / files, 100 * worst,
                    100 * condition.limit, ok ? "" : "  over");
    }
    std::printf("%d condition(s) over their limit\n", failing);
    return 0;
}
