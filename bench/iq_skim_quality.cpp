// SPDX-License-Identifier: MIT
// The skimmer on a generated I/Q band, as a software-defined radio gives
// it: by default 192 kHz with 200 stations at least 150 Hz apart, 12 to 40
// wpm, 0 to +30 dB, a fifth of them hard keyed, a fifth fading (Rayleigh,
// 0.1 to 2 Hz), starting and stopping at random. All drawn at random from
// the seed (not the tests' bands). Prints stations found within 5 s of
// their first character and at all, CER per station by SNR (the fading
// ones apart, at any SNR), phantoms, and
// the share of one core the skimmer takes in real time.
//
// iq_skim_quality [STATIONS [RATE [SECONDS [SEED [THREADS]]]]]; with threads
// it prints the wall time too (real time needs less than the input's
// length). IQ_SKIM_SHOW=1 prints
// each station not read perfectly, and each phantom.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "iq_band.h"

namespace {

using tolvane::test::IqBand;
using tolvane::test::IqStation;

// A refused call stops the benchmark, saying which.
void Checked(int32_t result, const char *call) {
    if (result != TOLVANE_MORSE_DECODE_OK) {
        std::fprintf(stderr, "%s: %s\n", call, MorseDecodeErrorText(result));
        std::exit(1);
    }
}

// A count, or a refusal as a negative code.
int32_t CheckedCount(int32_t result, const char *call) {
    if (result < 0) {
        std::fprintf(stderr, "%s: %s\n", call, MorseDecodeErrorText(-result));
        std::exit(1);
    }
    return result;
}

struct Heard {
    double offsetHz;
    double firstSeconds; // input time of its first text
    std::string text;
};

// Traffic as it sounds: calls of every shape, reports, CQ ... K.
std::string Traffic(std::mt19937 &random) {
    static const char *const kPrefixes[] = {"DL", "W", "F", "JA", "G", "OK", "VK", "SM", "EA8/", "UA9", "2E0", "HB9"};
    static const char *const kShapes[] = {"CQ CQ DE %s %s K", "CQ TEST %s %s TEST", "TEST %s %s",
                                          "QRZ? DE %s K", "CQ DX %s %s/P DX", "DE %s 5NN 599 TU"};
    std::uniform_int_distribution<int> pick(0, 11);
    std::string call = kPrefixes[pick(random)];
    call += static_cast<char>('0' + pick(random) % 10);
    for (int i = 0; i < 1 + pick(random) % 3; ++i) {
        call += static_cast<char>('A' + pick(random) * 2 % 26);
    }
    char text[128];
    std::snprintf(text, sizeof text, kShapes[pick(random) % 6], call.c_str(), call.c_str());
    return text;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const double rate = argc > 2 ? std::atof(argv[2]) : 192000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 40;
    const auto seed = static_cast<uint32_t>(argc > 4 ? std::atoi(argv[4]) : 2026);
    const int32_t threads = argc > 5 ? std::atoi(argv[5]) : 1;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    // Frequencies: distinct slots of 150 Hz at least, across the band.
    const double edge = rate / 2 - 2000;
    std::vector<double> slots;
    for (double f = -edge; f <= edge; f += 150) {
        slots.push_back(f + 40 * uniform(random));
    }
    std::shuffle(slots.begin(), slots.end(), random);
    std::vector<IqStation> stations;
    for (int i = 0; i < count && i < static_cast<int>(slots.size()); ++i) {
        IqStation s;
        s.text = Traffic(random);
        s.keying = {12 + 28 * uniform(random), 0, 0, uniform(random) < 0.5 ? 5.0 : 7.0, 0, 0,
                    static_cast<uint32_t>(i + 1)};
        s.offsetHz = slots[static_cast<std::size_t>(i)];
        s.snrDb = 30 * uniform(random);
        s.startSeconds = (seconds - 15) * uniform(random);
        s.riseMs = uniform(random) < 0.2 ? 0 : 5;
        s.fadeHz = uniform(random) < 0.2 ? 0.1 + 1.9 * uniform(random) : 0;
        stations.push_back(s);
    }
    IqBand band;
    band.sampleRate = rate;
    band.tailSeconds = 3;
    band.seed = seed;
    const std::vector<float> iq = RenderIq(stations, band);
    const double audioSeconds = static_cast<double>(iq.size() / 2) / rate;

    const double center = 14030000;
    MorseSkimmer *skimmer = nullptr;
    Checked(MorseSkimmerCreateIq(static_cast<int32_t>(rate), center, &skimmer), "create");
    Checked(MorseSkimmerSetThreads(skimmer, threads), "threads");
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<Heard> heard;
    std::vector<MorseSkimmerSignal> signals(4096);
    double fed = 0;
    const auto collect = [&] {
        signals[0].size = sizeof signals[0];
        const int32_t n = std::min(CheckedCount(MorseSkimmerSignals(skimmer, signals.data(), 4096), "signals"), 4096);
        for (int32_t i = 0; i < n; ++i) {
            const MorseSkimmerSignal &s = signals[static_cast<std::size_t>(i)];
            auto known = std::find_if(heard.begin(), heard.end(),
                                      [&](const Heard &h) { return std::abs(h.offsetHz - s.toneHz) < 15; });
            char text[512];
            for (int32_t got; (got = CheckedCount(MorseSkimmerRead(skimmer, s.id, text, sizeof text), "read")) > 0;) {
                if (known == heard.end()) {
                    heard.push_back({s.toneHz, fed, ""});
                    known = heard.end() - 1;
                }
                known->text.append(text, static_cast<std::size_t>(got));
            }
        }
    };
    double cpu = 0;
    const std::size_t block = static_cast<std::size_t>(rate / 20);
    for (std::size_t at = 0; at < iq.size() / 2; at += block) {
        const auto pairs = static_cast<int32_t>(std::min(block, iq.size() / 2 - at));
        const std::clock_t start = std::clock();
        Checked(MorseSkimmerFeedIq(skimmer, iq.data() + 2 * at, pairs), "feed");
        collect();
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        fed += pairs / rate;
    }
    const std::clock_t start = std::clock();
    Checked(MorseSkimmerFlush(skimmer), "flush");
    collect();
    cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    MorseSkimmerDestroy(skimmer);

    const bool show = std::getenv("IQ_SKIM_SHOW") != nullptr;
    struct Row {
        int stations = 0, found = 0, soon = 0;
        double cerSum = 0, worst = 0;
    } rows[5];
    const char *const kRows[] = {"0-6 dB", "6-12 dB", "12-20 dB", "20-30 dB", "fading"};
    std::vector<bool> matched(heard.size());
    for (const IqStation &s : stations) {
        Row &row = rows[s.fadeHz > 0 ? 4 : s.snrDb < 6 ? 0 : s.snrDb < 12 ? 1 : s.snrDb < 20 ? 2 : 3];
        ++row.stations;
        const auto it = std::find_if(heard.begin(), heard.end(),
                                     [&](const Heard &h) { return std::abs(h.offsetHz - s.offsetHz) <= 10; });
        double cer = 1;
        if (it != heard.end()) {
            matched[static_cast<std::size_t>(it - heard.begin())] = true;
            ++row.found;
            row.soon += it->firstSeconds <= s.startSeconds + 5 ? 1 : 0;
            cer = tolvane::test::CharacterErrorRate(it->text, s.text);
        }
        row.cerSum += cer;
        row.worst = std::max(row.worst, cer);
        if (show && cer > 0) {
            std::printf("    %+9.1f Hz %4.1f dB %2.0f wpm%s%s %5.1f%%  %s | %s\n", s.offsetHz, s.snrDb, s.keying.wpm,
                        s.riseMs == 0 ? " hard" : "", s.fadeHz > 0 ? " fading" : "", 100 * cer, s.text.c_str(),
                        it == heard.end() ? "(not found)" : it->text.c_str());
        }
    }
    int phantoms = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (!matched[i]) {
            ++phantoms;
            if (show) {
                std::printf("    phantom %+9.1f Hz: %s\n", heard[i].offsetHz, heard[i].text.c_str());
            }
        }
    }
    std::printf("%d stations in %.0f kHz of I/Q, %.0f s, seed %u\n", static_cast<int>(stations.size()), rate / 1000,
                audioSeconds, seed);
    std::printf("%-9s %8s %8s %10s %9s %9s\n", "SNR", "stations", "found", "within 5 s", "mean CER", "worst CER");
    for (int r = 0; r < 5; ++r) {
        const Row &row = rows[r];
        std::printf("%-9s %8d %8d %10d %8.1f%% %8.1f%%\n", kRows[r], row.stations, row.found, row.soon,
                    row.stations > 0 ? 100 * row.cerSum / row.stations : 0.0, 100 * row.worst);
    }
    std::printf("phantoms: %d\n", phantoms);
    std::printf("the skimmer takes %.1f %% of one core in real time (%.2f s of CPU for %.0f s)\n",
                100 * cpu / audioSeconds, cpu, audioSeconds);
    std::printf("on %d thread(s): %.2f s of wall time for %.0f s of input (%.2f of real time)\n", threads, wall,
                audioSeconds, wall / audioSeconds);
    return 0;
}
