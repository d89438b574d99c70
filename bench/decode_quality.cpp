// SPDX-License-Identifier: MIT
// The decoder's character error rate per reception condition, on
// recordings generated to order: each condition over the same handful of
// realistic texts, fed through the library as a host would feed it. Prints
// one line per condition with the mean and the worst file, the limit that
// condition is held to, and how many files are over it.
//
//   decode_quality [--held-out] [--cli] [FILTER]   (only conditions whose name contains FILTER)
//
// --cli reads each recording as a user would: written to a WAV file (float,
// its own rate and channels) and decoded by `tolvane-morse decode FILE`.
//
// The conditions of real receivers draw each file's speed, tone, level and
// seed at random over their ranges. --held-out draws them (and every
// seed) from another set, kept for reporting: tune on the default set only.
//
// DECODE_QUALITY_SHOW=1 prints each file read with errors, reference and
// decoded text, what was drawn for it, and the tone and speed the decoder
// had found when its first text came out and at the end;
// DECODE_QUALITY_TEXT=N keeps to the Nth text. DECODE_QUALITY_GIVEN=tone,
// wpm or 1 (both) tells the decoder a one-station recording's tone or speed
// as drawn, so that what the reading alone loses shows apart from what
// finding them loses.
// DECODE_QUALITY_SEEDS=N (2 and up) draws from yet another set, the Nth, to
// look for a fault seen once on the held-out set in more files of its kind.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TolvaneMorseDecode.h"
#include "engine.h"
#include "morse_signal.h"
#include "units.h"

namespace {

// A benchmark cannot go on past a refused call: it says which and stops.
// A read gives a count of bytes (any up to its room) or a negative result.
int32_t Checked(int32_t result, const char *call, bool count = false) {
    if (result < 0 || (!count && result > 200 && result != TOLVANE_MORSE_DECODE_OK)) {
        std::fprintf(stderr, "%s: %s\n", call, MorseDecodeErrorText(result));
        std::exit(1);
    }
    return result;
}

using tolvane::test::Conditions;
using tolvane::test::Keying;
using tolvane::test::Station;
using tolvane::test::Turn;
namespace dsp = tolvane::dsp;

const char *const kTexts[] = {
    "CQ CQ CQ DE W1AW/P W1AW/P K",
    "W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS HANS = QTH MUNICH = HW? W1AW DE DL1ABC KN",
    "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C = 73 <SK>",
    "QST QST DE K1ABC = TEST MSG NR 5 = QRV 7.030 MHZ AT 1800Z = 73 ES GL <AR>",
    "G3ABC DE VK2XYZ/MM 5NN 14 K",
    "QRZ? DE SM5ABC SM5ABC K = 'HI' (TU) \"OK\" $5 @ HOME; 1: 2 _ END!",
};

// A recording made to order and what was sent in it, turn by turn.
struct Recording {
    std::vector<float> samples; // channels interleaved
    double rate = 8000;
    int channels = 1;
    std::vector<Turn> turns;
    std::string label; // what was drawn, where it says more than the condition's name
    // One station's tone and speed, where there is one (0: none or several),
    // for DECODE_QUALITY_GIVEN.
    double toneHz = 0;
    double wpm = 0;
};

struct Condition {
    std::string name;
    double limit; // the worst CER allowed for a file (for each side, where it has sides)
    // The recording of file `file`, its conditions drawn from `random`.
    std::function<Recording(int file, uint32_t seedBase, std::mt19937 &random)> make;
    int files = 6;
    bool bySide = false; // each side of the turns judged apart (a QSO)
};

double Uniform(std::mt19937 &random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// `found`, where given, receives what the decoder found: its tone and
// speed when the first text came out, and at the end.
std::string Decode(const Recording &recording, std::string *found = nullptr) {
    MorseDecoder *decoder = nullptr;
    const char *given = std::getenv("DECODE_QUALITY_GIVEN");
    const std::string what = given != nullptr ? given : "";
    const bool tone = what == "tone" || what == "1";
    const bool wpm = what == "wpm" || what == "1";
    const int32_t created = MorseDecoderCreate(static_cast<int32_t>(recording.rate),
                                               tone ? static_cast<float>(recording.toneHz) : 0,
                                               wpm ? static_cast<float>(recording.wpm) : 0, &decoder);
    if (created == TOLVANE_MORSE_DECODE_BAD_RATE) {
        return ""; // a rate the decoder refuses (here or at the first samples): counts as nothing read
    }
    Checked(created, "create");
    const auto channels = static_cast<std::size_t>(recording.channels);
    const std::vector<float> &samples = recording.samples;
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
        const int32_t fed = MorseDecoderFeedFloat(decoder, mono.data(), static_cast<int32_t>(n));
        if (fed == TOLVANE_MORSE_DECODE_BAD_RATE) {
            MorseDecoderDestroy(decoder);
            return "";
        }
        Checked(fed, "feed");
        at += n;
        if (found != nullptr && found->empty()) {
            MorseDecoderStatus status{};
            status.size = sizeof status;
            Checked(MorseDecoderGetStatus(decoder, &status), "status");
            if (status.signalFound != 0) {
                char line[96];
                std::snprintf(line, sizeof line, "first read at %.1f s: %.0f Hz, %.1f wpm", at / recording.rate,
                              status.toneHz, status.wpm);
                *found = line;
            }
        }
    }
    Checked(MorseDecoderFlush(decoder), "flush");
    if (found != nullptr) {
        MorseDecoderStatus status{};
        status.size = sizeof status;
        Checked(MorseDecoderGetStatus(decoder, &status), "status");
        char line[96];
        std::snprintf(line, sizeof line, "%send: %.0f Hz, %.1f wpm, %.1f dB", found->empty() ? "" : "; ",
                      status.toneHz, status.wpm, status.snrDb);
        *found += line;
    }
    for (int32_t n; (n = Checked(MorseDecoderRead(decoder, piece, sizeof piece), "read", true)) > 0;) {
        text.append(piece, static_cast<std::size_t>(n));
    }
    MorseDecoderDestroy(decoder);
    return text;
}

// The text `tolvane-morse decode` prints for the recording, written to a
// temporary WAV first. A run that fails counts as nothing read, like a
// refusal by the library; a file that cannot be written stops the bench.
std::string DecodeByCommand(const Recording &recording) {
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tolvane-decode-quality-XXXXXX.wav";
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        std::perror("decode_quality: a temporary WAV");
        std::exit(1);
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(recording.rate);
    info.channels = recording.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(recording.samples.size() / static_cast<std::size_t>(recording.channels));
    if (file == nullptr || sf_writef_float(file, recording.samples.data(), frames) != frames || sf_close(file) != 0) {
        std::fprintf(stderr, "decode_quality: %s: %s\n", path.c_str(), sf_strerror(file));
        unlink(path.c_str());
        std::exit(1);
    }
    int out[2];
    if (pipe(out) != 0) {
        std::perror("decode_quality: pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::freopen("/dev/null", "w", stderr);
        execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "decode", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char piece[4096];
    for (ssize_t n; (n = read(out[0], piece, sizeof piece)) != 0;) {
        if (n > 0) {
            text.append(piece, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    unlink(path.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

// Scaled under full scale first: the renderer clips, and a clipped
// recording is no longer at the SNR the row names.
Recording Rendered(std::vector<Station> stations, Conditions conditions, std::vector<Turn> turns) {
    tolvane::test::FitUnderFullScale(stations, conditions);
    return {Render(stations, conditions), conditions.sampleRate, conditions.channels, std::move(turns), ""};
}

Conditions Noise(double snrDb, double rate = 8000) {
    Conditions c;
    c.sampleRate = rate;
    c.snrDb = snrDb;
    return c;
}

// A condition of fixed parameters, the same texts and seeds as ever.
Condition Fixed(const std::string &name, const Keying &keying, double toneHz, const Conditions &conditions, double limit,
                bool secondStation = false, double startSeconds = 0.5) {
    return {name, limit, [=](int file, uint32_t seedBase, std::mt19937 &) {
                Keying k = keying;
                k.seed = seedBase + static_cast<uint32_t>(file + 1);
                Conditions c = conditions;
                c.seed = seedBase + static_cast<uint32_t>(100 + file);
                std::vector<Station> stations{{kTexts[file], k, toneHz, 0.5, startSeconds}};
                if (secondStation) {
                    stations.push_back({"TEST DE OK1XYZ OK1XYZ TEST 5NN 001", {26}, toneHz + 300, 0.5 * 0.316, 0.8});
                }
                return Rendered(stations, c, {{kTexts[file], 0}});
            }};
}

// The toolkit's own `send` output (the synthesis engine the command runs),
// no noise at all: speed and tone drawn over 12-40 wpm and 450-1000 Hz.
struct MemorySink final : tolvane::synth::SampleSink {
    bool Write(const int16_t *samples, std::size_t count) override {
        data.insert(data.end(), samples, samples + count);
        return true;
    }
    std::vector<int16_t> data;
};

Condition SendOutput(const std::string &name, double riseSeconds) {
    return {name, 0.02,
            [=](int file, uint32_t, std::mt19937 &random) {
                tolvane::synth::SynthSettings settings;
                settings.wpm = std::round(Uniform(random, 12, 40));
                settings.toneHz = std::round(Uniform(random, 450, 1000));
                settings.riseSeconds = riseSeconds;
                const std::string text = kTexts[file % std::size(kTexts)];
                std::u32string wide(text.begin(), text.end());
                std::u32string skipped;
                MemorySink sink;
                tolvane::synth::SynthState state;
                tolvane::synth::BeginSynthesis(state, settings, sink);
                tolvane::synth::SendText(state, tolvane::synth::ReadText(wide, skipped));
                Recording r;
                r.rate = settings.sampleRate;
                r.samples.reserve(sink.data.size());
                for (const int16_t v : sink.data) {
                    r.samples.push_back(static_cast<float>(v) / 32768.0f);
                }
                r.turns = {{text, 0}};
                r.label = "-w " + std::to_string(static_cast<int>(settings.wpm)) + " -f " +
                          std::to_string(static_cast<int>(settings.toneHz));
                return r;
            },
            96};
}

// One sender, then another (or the same at another speed) on the channel,
// `pause` seconds after the first has ended.
Recording TwoInTurn(int file, const Station &first, Station second, double pauseSeconds, const Conditions &c) {
    second.text = kTexts[(file + 1) % std::size(kTexts)];
    second.startSeconds = EndSeconds(first) + pauseSeconds;
    return Rendered({first, second}, c, {{first.text, 0}, {second.text, 1}});
}

Condition SpeedJump(double fromWpm, double toWpm, double pauseSeconds, const std::string &after) {
    return {"speed jump " + std::to_string(static_cast<int>(fromWpm)) + " -> " + std::to_string(static_cast<int>(toWpm)) +
                " wpm" + after,
            0.02, [=](int file, uint32_t seedBase, std::mt19937 &random) {
                Conditions c = Noise(Uniform(random, 15, 25));
                c.seed = seedBase + static_cast<uint32_t>(file);
                const double tone = Uniform(random, 500, 900);
                const Station first{kTexts[file], {fromWpm}, tone, 0.5, Uniform(random, 0.3, 1.0)};
                // Straight on, a word gap later, or after a silence.
                const double pause = pauseSeconds > 0 ? pauseSeconds : 4 * dsp::DitSeconds(fromWpm);
                return TwoInTurn(file, first, {"", {toWpm}, tone, 0.5}, pause, c);
            }};
}

// A second station after the first: another tone, or another speed, at
// its own level.
Condition StationChange(const std::string &name, double toneStep, double fromWpm, double toWpm) {
    return {name, 0.02, [=](int file, uint32_t seedBase, std::mt19937 &random) {
                Conditions c = Noise(Uniform(random, 15, 25));
                c.seed = seedBase + static_cast<uint32_t>(file);
                const double tone = toneStep > 0 ? Uniform(random, 570, 630) : Uniform(random, 500, 900);
                const double wpm = fromWpm > 0 ? fromWpm : Uniform(random, 15, 30);
                const Station first{kTexts[file], {wpm}, tone, 0.5, Uniform(random, 0.3, 1.0)};
                const Station second{"", {toWpm > 0 ? toWpm : wpm},
                                     toneStep > 0 ? tone + toneStep : tone + Uniform(random, -10, 10),
                                     0.5 * std::pow(10.0, Uniform(random, -6, 6) / 20)};
                return TwoInTurn(file, first, second, Uniform(random, 1, 10), c);
            }};
}

// Seconds of noise before the signal: a receiver's, through its CW filter,
// or a sound card's quiet hiss before the receiver is switched on.
Condition LeadOfNoise(const std::string &name, bool hiss) {
    return {name, 0.02, [=](int file, uint32_t seedBase, std::mt19937 &random) {
                Conditions c = Noise(Uniform(random, 15, 25));
                c.seed = seedBase + static_cast<uint32_t>(file);
                c.noiseLowHz = 300;
                c.noiseHighHz = 900;
                double start = Uniform(random, 1, 10);
                if (hiss) {
                    c.receiverOnSeconds = start;
                    c.hissDbfs = Uniform(random, -70, -50);
                    start += Uniform(random, 0.3, 1.0);
                }
                const Station station{kTexts[file], {Uniform(random, 15, 30)}, Uniform(random, 450, 750), 0.5, start};
                return Rendered({station}, c, {{station.text, 0}});
            }};
}

// Two stations taking turns on one frequency, 20 Hz, 14 dB and 8 wpm
// apart, the weaker at +6 to +10 dB; four turns.
Condition Qso() {
    const char *const turns[][2] = {
        {"CQ CQ DE W1AW W1AW K", "W1AW DE DL1ABC DL1ABC K"},
        {"DL1ABC DE W1AW GM UR RST 579 579 NAME JOE BK", "W1AW DE DL1ABC R TNX JOE UR 599 NAME HANS QTH MUNICH BK"},
        {"R HANS FB RIG IC7300 ANT DIPOLE WX SUNNY 73 DE W1AW K", "R R TNX JOE 73 ES GL DE DL1ABC <SK>"},
    };
    return {"two-station QSO, 20 Hz, 14 dB, 8 wpm apart, +6 dB", 0.05,
            [=](int file, uint32_t seedBase, std::mt19937 &random) {
                const bool firstWeaker = random() % 2 == 0;
                const double weakerSnr = Uniform(random, 6, 10);
                Conditions c = Noise(weakerSnr);
                c.seed = seedBase + static_cast<uint32_t>(file);
                const double tone = Uniform(random, 550, 800);
                const double otherTone = tone + (random() % 2 == 0 ? 20 : -20);
                const double wpm = Uniform(random, 16, 24);
                const double otherWpm = wpm + (random() % 2 == 0 ? 8 : -8);
                const double weak = 0.1;
                const double strong = weak * std::pow(10.0, 14.0 / 20);
                std::vector<Station> stations;
                std::vector<Turn> heard;
                double at = Uniform(random, 0.3, 1.0);
                for (int turn = 0; turn < 6; ++turn) {
                    const std::size_t side = static_cast<std::size_t>(turn % 2);
                    const std::string text = turns[(turn / 2 + static_cast<std::size_t>(file)) % 3][side];
                    const bool weaker = (side == 0) == firstWeaker;
                    stations.push_back({text, {side == 0 ? wpm : otherWpm}, side == 0 ? tone : otherTone,
                                        weaker ? weak : strong, at});
                    heard.push_back({text, side});
                    at = EndSeconds(stations.back()) + Uniform(random, 0.5, 2.0);
                }
                // The SNR is the weaker station's: the first one rendered.
                if (!firstWeaker) {
                    std::swap(stations[0], stations[1]);
                }
                return Rendered(stations, c, heard);
            },
            6, true};
}

// One station with its speed, tone and noise drawn, and `adjust` setting
// the receiver's conditions.
template <typename Adjust>
Condition Drawn(const std::string &name, double limit, double snrDb, Adjust adjust, double lowWpm = 15,
                double highWpm = 30, double amplitude = 0.5) {
    return {name, limit, [=](int file, uint32_t seedBase, std::mt19937 &random) {
                Conditions c = Noise(snrDb);
                c.seed = seedBase + static_cast<uint32_t>(file);
                const Station station{kTexts[file], {Uniform(random, lowWpm, highWpm)}, Uniform(random, 500, 900),
                                      amplitude, Uniform(random, 0.3, 1.0)};
                adjust(c, random);
                Recording r = Rendered({station}, c, {{station.text, 0}});
                r.toneHz = station.toneHz;
                r.wpm = station.keying.wpm;
                char label[64];
                std::snprintf(label, sizeof label, "[%.0f Hz, %.1f wpm, at %.2f s]", station.toneHz, station.keying.wpm,
                              station.startSeconds);
                r.label = label;
                return r;
            }};
}

// A satellite's beacon over a pass: 200 s of traffic, the tone sweeping 40
// Hz with Doppler and fading at 1 Hz, +6 dB.
Condition SatellitePass() {
    return {"satellite pass: 40 Hz sweep over 200 s, 1 Hz Rayleigh, +6 dB", 0.05,
            [](int file, uint32_t seedBase, std::mt19937 &random) {
                Conditions c = Noise(6);
                c.seed = seedBase + static_cast<uint32_t>(file);
                c.rayleighHz = 1;
                c.driftHz = random() % 2 == 0 ? 40 : -40;
                Station station{"", {Uniform(random, 15, 25)}, Uniform(random, 600, 1200), 0.5, Uniform(random, 0.3, 1.0)};
                for (std::size_t t = static_cast<std::size_t>(file); EndSeconds(station) < 200; ++t) {
                    station.text += (station.text.empty() ? "" : " ") + std::string(kTexts[t % std::size(kTexts)]);
                }
                Recording r = Rendered({station}, c, {{station.text, 0}});
                // The tone given is the one the pass starts on: the sweep
                // (far less than the decoder follows a tone) is left to it.
                r.toneHz = station.toneHz;
                r.wpm = station.keying.wpm;
                return r;
            },
            3};
}

std::vector<Condition> AllConditions() {
    std::vector<Condition> all;
    for (const double wpm : {5.0, 12.0, 20.0, 35.0, 60.0}) {
        for (const double wordGap : {5.0, 7.0}) {
            const std::string name = "clean " + std::to_string(static_cast<int>(wpm)) + " wpm, word gap " +
                                     std::to_string(static_cast<int>(wordGap));
            all.push_back(Fixed(name, {wpm, 0, 0, wordGap}, 500 + 14 * wpm, Conditions{}, 0.02));
        }
    }
    Conditions stereo44;
    stereo44.sampleRate = 44100;
    stereo44.channels = 2;
    Conditions mono48;
    mono48.sampleRate = 48000;
    all.push_back(Fixed("clean 44.1 kHz stereo, 25 wpm, 1200 Hz", {25}, 1200, stereo44, 0.02));
    all.push_back(Fixed("clean 48 kHz, 30 wpm, 500 Hz", {30}, 500, mono48, 0.02));
    all.push_back(Fixed("+12 dB, 20 wpm", {20}, 700, Noise(12), 0.02));
    all.push_back(Fixed("+6 dB, 20 wpm", {20}, 700, Noise(6), 0.02));
    all.push_back(Fixed("+6 dB, 48 kHz, 25 wpm", {25}, 800, Noise(6, 48000), 0.02));
    Conditions fading = Noise(20);
    fading.fadeDb = 20;
    all.push_back(Fixed("20 dB fading at 0.2 Hz, +20 dB at the peak", {20}, 700, fading, 0.02));
    all.push_back(Fixed("heavy weighting (+0.3 dit), +12 dB", {22, 0, 0, 7, 0, 0.3}, 750, Noise(12), 0.02));
    all.push_back(Fixed("light weighting (-0.2 dit), +12 dB", {22, 0, 0, 7, 0, -0.2}, 750, Noise(12), 0.02));
    all.push_back(Fixed("Farnsworth 20/10, +12 dB", {20, 0, 10}, 650, Noise(12), 0.02));
    all.push_back(Fixed("Farnsworth 18/12, 5-dit word gaps", {18, 0, 12, 5}, 650, Noise(20), 0.02));
    all.push_back(Fixed("speed change 20 to 30 wpm, +12 dB", {20, 30}, 700, Noise(12), 0.02));
    Conditions hum = Noise(12);
    hum.humAmplitude = 0.1;
    all.push_back(Fixed("50 Hz hum with harmonics, +12 dB", {20}, 620, hum, 0.02));
    Conditions carrier = Noise(12);
    carrier.carrierHz = 1250;
    carrier.carrierAmplitude = 0.5;
    all.push_back(Fixed("steady carrier 550 Hz away, +12 dB", {20}, 700, carrier, 0.02));
    Conditions drift = Noise(12);
    drift.driftHz = 40;
    all.push_back(Fixed("tone drifting 40 Hz, +12 dB", {20}, 700, drift, 0.02));
    all.push_back(Fixed("+3 dB, 20 wpm", {20}, 700, Noise(3), 0.03));
    all.push_back(Fixed("hand keying, 15 % jitter, +12 dB", {18, 0, 0, 7, 0.15}, 700, Noise(12), 0.03));
    all.push_back(Fixed("0 dB, 20 wpm", {20}, 700, Noise(0), 0.05));
    all.push_back(Fixed("second station 300 Hz away, 10 dB down, +6 dB", {20}, 700, Noise(6), 0.05, true));
    all.push_back(Fixed("hand keying, 20 % jitter, +12 dB", {18, 0, 0, 7, 0.20}, 700, Noise(12), 0.08));
    all.push_back(Fixed("-3 dB, 20 wpm", {20}, 700, Noise(-3), 0.15));
    // More energy in each dot than at 20 wpm, and fewer marks in the
    // first seconds to find the speed from.
    all.push_back(Fixed("-3 dB, 12 wpm", {12}, 700, Noise(-3), 0.15));
    all.push_back(Fixed("0 dB after 4 s of noise alone", {20}, 700, Noise(0), 0.05, false, 4.0));
    all.push_back(Fixed("-3 dB after 4 s of noise alone", {20}, 700, Noise(-3), 0.15, false, 4.0));
    // Read whole, the keying keeps its phase from mark to mark: a drifting
    // tone must not cost that.
    Conditions weakDrift = Noise(0);
    weakDrift.driftHz = 40;
    all.push_back(Fixed("tone drifting 40 Hz, 0 dB", {20}, 700, weakDrift, 0.05));

    // What real receivers and real recordings add. Each file draws its
    // speed, tone, level and seed over the condition's range.
    all.push_back(SendOutput("send output, no noise, hard keying", 0));
    all.push_back(SendOutput("send output, no noise, 5 ms keying", 0.005));
    all.push_back(SpeedJump(15, 30, 0, ""));
    all.push_back(SpeedJump(15, 40, 0, ""));
    all.push_back(SpeedJump(35, 15, 5, " after 5 s silence"));
    all.push_back(StationChange("station change 600 -> 750 Hz", 150, 0, 0));
    all.push_back(StationChange("station change 20 -> 28 wpm", 0, 20, 28));
    all.push_back(LeadOfNoise("1-10 s of CW-filtered receiver noise first", false));
    all.push_back(LeadOfNoise("1-10 s of quiet hiss first, then the receiver", true));
    all.push_back(Qso());
    all.push_back(Drawn("Rayleigh fading 0.5-2 Hz, +15 dB", 0.03, 15,
                        [](Conditions &c, std::mt19937 &random) { c.rayleighHz = Uniform(random, 0.5, 2); }));
    all.push_back(Drawn("Rayleigh fading 5 Hz, +20 dB", 0.10, 20, [](Conditions &c, std::mt19937 &) { c.rayleighHz = 5; }));
    const auto crashes = [](Conditions &c, std::mt19937 &random) { c.crashesPerSecond = Uniform(random, 2, 5); };
    // Quiet enough that a crash 40 times the noise is not clipped.
    all.push_back(Drawn("static crashes, +12 dB", 0.02, 12, crashes, 15, 30, 0.01));
    all.push_back(Drawn("static crashes, +6 dB", 0.05, 6, crashes, 15, 30, 0.01));
    const auto agc = [](Conditions &c) {
        c.agcAttackMs = 2;
        c.agcDecayMs = 400;
    };
    all.push_back(Drawn("AGC with static crashes, +10 dB", 0.03, 10, [=](Conditions &c, std::mt19937 &random) {
        agc(c);
        crashes(c, random);
    }));
    all.push_back(Drawn("AGC with 15 dB QSB, +6 dB", 0.05, 6, [=](Conditions &c, std::mt19937 &random) {
        agc(c);
        c.fadeDb = 15;
        c.fadeHz = Uniform(random, 0.1, 0.3);
    }));
    all.push_back(SatellitePass());
    all.push_back(Drawn("4000 samples/s, +15 dB", 0.02, 15, [](Conditions &c, std::mt19937 &) { c.sampleRate = 4000; },
                        12, 35));
    all.push_back(Drawn("6000 samples/s, +15 dB", 0.02, 15, [](Conditions &c, std::mt19937 &) { c.sampleRate = 6000; },
                        12, 35));
    all.push_back(Drawn("-6 dB, 20 wpm, drawn tone", 0.15, -6, [](Conditions &, std::mt19937 &) {}, 20, 20));
    all.push_back(Drawn("-3 dB, 30 wpm, drawn tone", 0.10, -3, [](Conditions &, std::mt19937 &) {}, 30, 30));
    return all;
}

// The same draws on every run: a seed from the condition's name.
uint32_t NameSeed(const std::string &name) {
    uint32_t h = 2166136261u;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

} // namespace

int main(int argc, char **argv) {
    // The held-out seeds are for reporting only: nothing is tuned on them.
    bool heldOut = false;
    bool byCommand = false;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--held-out") {
            heldOut = true;
        } else if (std::string(argv[i]) == "--cli") {
            byCommand = true;
        } else {
            filter = argv[i];
        }
    }
    // Set 0 is the tuning set, 1 the held-out set; each set's seeds start a
    // million after the last one's.
    uint32_t set = heldOut ? 1 : 0;
    if (const char *seeds = std::getenv("DECODE_QUALITY_SEEDS"); seeds != nullptr) {
        const int n = std::atoi(seeds);
        if (n < 2 || n > 4000) {
            std::fprintf(stderr, "DECODE_QUALITY_SEEDS: a set from 2 to 4000 (0 and 1 are the tuning and held-out sets)\n");
            return 1;
        }
        set = static_cast<uint32_t>(n);
    }
    const uint32_t seedBase = set * 1000000;
    if (set < 2) {
        std::printf("%s seeds%s\n", heldOut ? "held-out" : "tuning", byCommand ? ", through tolvane-morse decode" : "");
    } else {
        std::printf("seed set %u%s\n", set, byCommand ? ", through tolvane-morse decode" : "");
    }
    std::printf("%-60s %8s %8s %8s %10s\n", "condition", "mean CER", "worst", "limit", "files over");
    int failing = 0;
    for (const Condition &condition : AllConditions()) {
        if (condition.name.find(filter) == std::string::npos) {
            continue;
        }
        std::mt19937 random(NameSeed(condition.name) + seedBase);
        double sum = 0;
        double worst = 0;
        int files = 0;
        int over = 0;
        for (int file = 0; file < condition.files; ++file) {
            const Recording recording = condition.make(file % static_cast<int>(std::size(kTexts)), seedBase, random);
            if (const char *only = std::getenv("DECODE_QUALITY_TEXT"); only != nullptr && std::atoi(only) != file) {
                continue;
            }
            const bool show = std::getenv("DECODE_QUALITY_SHOW") != nullptr;
            std::string found;
            const std::string decoded =
                byCommand ? DecodeByCommand(recording) : Decode(recording, show ? &found : nullptr);
            std::string reference;
            for (const Turn &turn : recording.turns) {
                reference += (reference.empty() ? "" : " ") + turn.text;
            }
            double cer = tolvane::test::CharacterErrorRate(decoded, reference);
            if (condition.bySide) {
                const std::vector<double> sides = tolvane::test::SideErrorRates(decoded, recording.turns);
                cer = *std::max_element(sides.begin(), sides.end());
            }
            if (show && cer > 0) {
                std::printf("    %5.1f%%  %s %s\n           %s\n", 100 * cer, recording.label.c_str(),
                            tolvane::test::Normalised(reference).c_str(), decoded.c_str());
                if (!found.empty()) {
                    std::printf("           (%s)\n", found.c_str());
                }
            }
            sum += cer;
            worst = std::max(worst, cer);
            over += cer > condition.limit + 1e-9 ? 1 : 0;
            ++files;
        }
        if (files == 0) {
            continue;
        }
        const bool ok = worst <= condition.limit + 1e-9;
        failing += ok ? 0 : 1;
        std::printf("%-60s %7.1f%% %7.1f%% %7.0f%% %4d of %3d\n", condition.name.c_str(), 100 * sum / files,
                    100 * worst, 100 * condition.limit, over, files);
        std::fflush(stdout);
    }
    std::printf("%d condition(s) over their limit\n", failing);
    return 0;
}
