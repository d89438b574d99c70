// SPDX-License-Identifier: MIT
// The skimmer on a generated I/Q band, as a software-defined radio gives
// it: by default 192 kHz with 200 stations at least 150 Hz apart, 12 to 40
// wpm, 0 to +30 dB, a fifth of them hard keyed, a fifth fading (Rayleigh,
// 0.1 to 2 Hz), starting and stopping at random. All drawn at random from
// the seed (not the tests' bands). Prints stations found within 5 s of
// their first character and at all, CER per station by SNR (the fading
// ones apart, at any SNR), phantoms, the spots (the stations calling CQ
// spotted, how soon, busted spots, the spotted frequency's error, repeats),
// and the share of one core the skimmer takes in real time.
//
// iq_skim_quality [STATIONS [RATE [SECONDS [SEED [THREADS]]]]]; with threads
// it prints the wall time too (real time needs less than the input's
// length). IQ_SKIM_SHOW=1 prints each station not read perfectly, each
// phantom, each station calling CQ not spotted in time, each busted spot.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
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
    double firstSeconds; // input time it was first listed
    std::string text;
};

// A station's traffic: what it sends, the call it signs, and whether it
// calls CQ (CQ or TEST, its call twice or in "CQ ... DE CALL K", from the
// first word on: a perfect reading of it is spotted).
struct Traffic {
    std::string text;
    std::string call;
    bool callsCq = false;
};

// Traffic as it sounds: calls of every shape (a prefix that holds the call
// area's digit takes no other), reports, CQ ... K. The stations that do not
// call CQ sign once, as they do in a QSO.
Traffic DrawTraffic(std::mt19937 &random) {
    static const char *const kPrefixes[] = {"DL", "W", "F", "JA", "G", "OK", "VK", "SM", "EA8/DL", "UA9", "2E0", "HB9"};
    static const struct {
        const char *text;
        bool callsCq;
    } kShapes[] = {{"CQ CQ DE %s %s K", true}, {"CQ TEST %s %s TEST", true}, {"TEST %s %s", true},
                   {"QRZ? DE %s K", false},    {"CQ DX %s/P %s/P DX", true}, {"DE %s 5NN 599 TU", false}};
    std::uniform_int_distribution<int> pick(0, 11);
    const std::string prefix = kPrefixes[pick(random)];
    std::string call = prefix;
    const char digit = static_cast<char>('0' + pick(random) % 10);
    if (std::isdigit(static_cast<unsigned char>(prefix.back())) == 0) {
        call += digit;
    }
    for (int i = 0; i < 1 + pick(random) % 3; ++i) {
        call += static_cast<char>('A' + pick(random) * 2 % 26);
    }
    const auto &shape = kShapes[pick(random) % 6];
    char text[128];
    std::snprintf(text, sizeof text, shape.text, call.c_str(), call.c_str());
    const bool portable = std::string_view(shape.text).find("/P") != std::string_view::npos;
    return {text, portable ? call + "/P" : call, shape.callsCq};
}

// A spot is right when a station signing its call is within this of it
// (half the least spacing: the nearest such station is the one spotted).
constexpr double kSpotMatchHz = 75;
constexpr double kSpotSoonSeconds = 30;
// The same call this close again, within this time, is spotted twice.
constexpr double kRespotHz = 500;
constexpr double kRespotSeconds = 600;

// The spots against the stations: those calling CQ, spotted, and how soon
// after their first CQ (their text's start); the busted spots (a call no
// station near it signs); the spotted frequency's error; spots repeated.
void PrintSpots(const std::vector<IqStation> &stations, const std::vector<Traffic> &traffic,
                const std::vector<std::string> &read, const std::vector<MorseSkimmerSpot> &spots, double center,
                bool show) {
    std::vector<double> delay(stations.size(), -1); // of each station's first right spot
    int busted = 0, repeated = 0;
    double errorSum = 0, errorWorst = 0;
    int right = 0;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const MorseSkimmerSpot &spot = spots[k];
        std::ptrdiff_t station = -1;
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const double apart = std::abs(center + stations[i].offsetHz - spot.frequencyHz);
            if (traffic[i].call == spot.call && apart <= kSpotMatchHz &&
                (station < 0 || apart < std::abs(center + stations[static_cast<std::size_t>(station)].offsetHz -
                                                 spot.frequencyHz))) {
                station = static_cast<std::ptrdiff_t>(i);
            }
        }
        for (std::size_t j = 0; j < k; ++j) {
            repeated += std::string_view(spots[j].call) == spot.call &&
                                std::abs(spots[j].frequencyHz - spot.frequencyHz) <= kRespotHz &&
                                spot.seconds - spots[j].seconds < kRespotSeconds
                            ? 1
                            : 0;
        }
        if (station < 0) {
            ++busted;
            if (show) {
                std::printf("    busted spot %s at %+9.1f Hz, %.1f s\n", spot.call, spot.frequencyHz - center,
                            spot.seconds);
            }
            continue;
        }
        const IqStation &s = stations[static_cast<std::size_t>(station)];
        const double error = std::abs(center + s.offsetHz - spot.frequencyHz);
        ++right;
        errorSum += error;
        errorWorst = std::max(errorWorst, error);
        double &first = delay[static_cast<std::size_t>(station)];
        if (first < 0) {
            first = std::max(0.0, spot.seconds - s.startSeconds);
        }
    }
    int calling = 0, spotted = 0, soon = 0;
    int fadingCalling = 0, fadingSoon = 0; // of those, the fading ones
    std::vector<double> delays;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (!traffic[i].callsCq) {
            continue;
        }
        ++calling;
        const bool fading = stations[i].fadeHz > 0;
        fadingCalling += fading ? 1 : 0;
        if (delay[i] >= 0) {
            ++spotted;
            soon += delay[i] <= kSpotSoonSeconds ? 1 : 0;
            fadingSoon += fading && delay[i] <= kSpotSoonSeconds ? 1 : 0;
            delays.push_back(delay[i]);
        }
        if (show && (delay[i] < 0 || delay[i] > kSpotSoonSeconds)) {
            std::printf("    %s %+9.1f Hz %4.1f dB %2.0f wpm%s%s: %s | %s\n",
                        delay[i] < 0 ? "not spotted" : "spotted late", stations[i].offsetHz, stations[i].snrDb,
                        stations[i].keying.wpm, stations[i].riseMs == 0 ? " hard" : "",
                        stations[i].fadeHz > 0 ? " fading" : "", stations[i].text.c_str(), read[i].c_str());
        }
    }
    std::sort(delays.begin(), delays.end());
    std::printf("spots: %zu; %d stations calling CQ, %d spotted, %d within %.0f s of their first CQ\n", spots.size(),
                calling, spotted, soon, kSpotSoonSeconds);
    std::printf("of them steady: %d calling, %d within %.0f s; fading: %d calling, %d within %.0f s\n",
                calling - fadingCalling, soon - fadingSoon, kSpotSoonSeconds, fadingCalling, fadingSoon,
                kSpotSoonSeconds);
    std::printf("spot delay: median %.1f s, worst %.1f s\n", delays.empty() ? 0.0 : delays[delays.size() / 2],
                delays.empty() ? 0.0 : delays.back());
    std::printf("busted spots: %d (%.1f %%)\n", busted,
                spots.empty() ? 0.0 : 100.0 * busted / static_cast<double>(spots.size()));
    std::printf("spot frequency error: mean %.1f Hz, worst %.1f Hz\n", right > 0 ? errorSum / right : 0.0, errorWorst);
    std::printf("spotted again within %.0f Hz and %.0f s: %d\n", kRespotHz, kRespotSeconds, repeated);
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
    std::vector<Traffic> traffic;
    for (int i = 0; i < count && i < static_cast<int>(slots.size()); ++i) {
        IqStation s;
        traffic.push_back(DrawTraffic(random));
        s.text = traffic.back().text;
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
    std::vector<MorseSkimmerSpot> spots;
    double fed = 0;
    const auto collect = [&] {
        for (MorseSkimmerSpot spot{};;) {
            spot.size = sizeof spot;
            if (CheckedCount(MorseSkimmerTakeSpot(skimmer, &spot), "spot") == 0) {
                break;
            }
            spots.push_back(spot);
        }
        signals[0].size = sizeof signals[0];
        const int32_t n = std::min(CheckedCount(MorseSkimmerSignals(skimmer, signals.data(), 4096), "signals"), 4096);
        for (int32_t i = 0; i < n; ++i) {
            const MorseSkimmerSignal &s = signals[static_cast<std::size_t>(i)];
            // A signal is heard from when it is first listed, text or not
            // (a skimmer shows it then, at its frequency).
            auto known = std::find_if(heard.begin(), heard.end(),
                                      [&](const Heard &h) { return std::abs(h.offsetHz - s.toneHz) < 15; });
            if (known == heard.end() && s.active != 0) {
                heard.push_back({s.toneHz, fed, ""});
                known = heard.end() - 1;
            }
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
    std::vector<std::string> read; // each station's text as read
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
            if (show && it->firstSeconds > s.startSeconds + 5) {
                std::printf("    found late %+9.1f Hz %4.1f dB %2.0f wpm%s%s: %.1f s after its start at %.1f s\n", s.offsetHz,
                            s.snrDb, s.keying.wpm, s.riseMs == 0 ? " hard" : "", s.fadeHz > 0 ? " fading" : "",
                            it->firstSeconds - s.startSeconds, s.startSeconds);
            }
            cer = tolvane::test::CharacterErrorRate(it->text, s.text);
        }
        read.push_back(it != heard.end() ? it->text : "(not found)");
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
        if (!matched[i] && !heard[i].text.empty()) { // listed for a while, read nothing: not shown as a station
            ++phantoms;
            if (show) {
                // The station nearest it, whose skirt or shadow it most likely is.
                const auto nearest = std::min_element(stations.begin(), stations.end(), [&](const IqStation &a, const IqStation &b) {
                    return std::abs(a.offsetHz - heard[i].offsetHz) < std::abs(b.offsetHz - heard[i].offsetHz);
                });
                std::printf("    phantom %+9.1f Hz: %s  (nearest station %+.1f Hz away, %.1f dB%s%s)\n", heard[i].offsetHz,
                            heard[i].text.c_str(), nearest->offsetHz - heard[i].offsetHz, nearest->snrDb,
                            nearest->riseMs == 0 ? " hard" : "", nearest->fadeHz > 0 ? " fading" : "");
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
    PrintSpots(stations, traffic, read, spots, center, show);
    std::printf("the skimmer takes %.1f %% of one core in real time (%.2f s of CPU for %.0f s)\n",
                100 * cpu / audioSeconds, cpu, audioSeconds);
    std::printf("on %d thread(s): %.2f s of wall time for %.0f s of input (%.2f of real time)\n", threads, wall,
                audioSeconds, wall / audioSeconds);
    return 0;
}
