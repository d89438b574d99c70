// SPDX-License-Identifier: MIT
// What decoding a long recording costs a user, run as the command it is:
// `tolvane-morse decode` on a one-hour WAV at 8 kHz and at 48 kHz (20 wpm
// traffic at +10 dB, a minute of it repeated), the same at 8 kHz and -3 dB
// (where each character is read whole, the dearest path), and
// `tolvane-morse skim` on an hour of a 48 kHz band with 8 stations at once
// (+10 dB, 15 to 36 wpm).
// For a peer's figure on the same audio, the 8 kHz traffic is rendered at
// 22050 Hz too (the one rate multimon-ng's CW decoder reads), decoded by
// `tolvane-morse decode` and, where multimon-ng is on the PATH, by
// `multimon-ng -a MORSE_CW` from a raw copy of it.
// Reported per run: the CPU seconds of the whole process (user + system, the
// iteration time), its peak resident memory, and how many times faster than
// real time it is.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morse_signal.h"

namespace {

constexpr double kHourSeconds = 3600;
constexpr double kBlockSeconds = 60;

// The traffic of one minute: one station, or a band of 8 each with its own
// tone, speed and call.
std::vector<tolvane::test::Station> Minute(bool band) {
    std::vector<tolvane::test::Station> stations;
    for (int i = 0; i < (band ? 8 : 1); ++i) {
        const std::string call = "W" + std::to_string(i + 1) + "AW/P";
        std::string text;
        while (text.size() < 180) {
            text += "CQ CQ DE " + call + " " + call + " K = UR RST 599 5NN = ";
        }
        const double wpm = band ? 15 + 3 * i : 20;
        stations.push_back({text, {wpm}, 700 + 150.0 * i, band ? 0.1 : 0.5, 0.2 + 0.3 * i});
    }
    return stations;
}

std::string HourRecording(int rate, bool band, int snrDb) {
    const std::string path = (std::getenv("TMPDIR") != nullptr ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                             (band ? "/tolvane-skim-bench-" : "/tolvane-decode-bench-") + std::to_string(rate) +
                             (snrDb == 10 ? "" : "-snr" + std::to_string(snrDb)) + ".wav";
    if (access(path.c_str(), R_OK) == 0) {
        return path;
    }
    tolvane::test::Conditions conditions;
    conditions.sampleRate = rate;
    conditions.snrDb = snrDb;
    conditions.tailSeconds = 0;
    std::vector<float> block = Render(Minute(band), conditions);
    block.resize(static_cast<std::size_t>(kBlockSeconds * rate), 0.0f);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open((path + ".part").c_str(), SFM_WRITE, &info);
    for (int i = 0; i < static_cast<int>(kHourSeconds / kBlockSeconds); ++i) {
        sf_writef_float(file, block.data(), static_cast<sf_count_t>(block.size()));
    }
    sf_close(file);
    std::rename((path + ".part").c_str(), path.c_str());
    return path;
}

// The same recording as headerless native 16-bit samples, beside it.
std::string RawCopy(const std::string &wav) {
    const std::string path = wav.substr(0, wav.size() - 4) + ".raw";
    if (access(path.c_str(), R_OK) == 0) {
        return path;
    }
    SF_INFO in{};
    SNDFILE *source = sf_open(wav.c_str(), SFM_READ, &in);
    if (source == nullptr) {
        return {};
    }
    SF_INFO out = in;
    out.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_CPU;
    SNDFILE *sink = sf_open((path + ".part").c_str(), SFM_WRITE, &out);
    bool ok = sink != nullptr;
    std::vector<short> block(1 << 16);
    for (sf_count_t got = 0; ok && (got = sf_read_short(source, block.data(), 1 << 16)) > 0;) {
        ok = sf_write_short(sink, block.data(), got) == got;
    }
    sf_close(source);
    ok = sink != nullptr && sf_close(sink) == 0 && ok;
    if (!ok || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
        std::remove((path + ".part").c_str());
        return {};
    }
    return path;
}

// Runs the program at `argv[0]` with `argv` as a child each iteration, its
// standard output thrown away.
void RunHour(benchmark::State &state, const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    double cpu = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
        cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        peakKb = usage.ru_maxrss;
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024;
    state.counters["x_realtime"] = cpu > 0 ? kHourSeconds / cpu : 0;
}

// Runs `tolvane-morse <command>` on the hour at the benchmark's rate.
void RunTool(benchmark::State &state, const char *command, bool band, int snrDb = 10) {
    RunHour(state, {TOLVANE_MORSE_TOOL, command, HourRecording(static_cast<int>(state.range(0)), band, snrDb)});
}

void DecodeHour(benchmark::State &state) { RunTool(state, "decode", false); }
void DecodeWeakHour(benchmark::State &state) { RunTool(state, "decode", false, -3); }
void SkimHour(benchmark::State &state) { RunTool(state, "skim", true); }

// multimon-ng's CW decoder on the 22050 Hz hour, -n so that it does not flush
// each character.
void MultimonHour(benchmark::State &state) {
    if (std::system("command -v multimon-ng >/dev/null 2>&1") != 0) {
        state.SkipWithError("multimon-ng is not installed");
        return;
    }
    const std::string raw = RawCopy(HourRecording(static_cast<int>(state.range(0)), false, 10));
    if (raw.empty()) {
        state.SkipWithError("the raw copy could not be written");
        return;
    }
    RunHour(state, {"multimon-ng", "-q", "-n", "-c", "-a", "MORSE_CW", "-t", "raw", raw});
}

BENCHMARK(DecodeHour)->Arg(8000)->Arg(22050)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MultimonHour)->Arg(22050)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeWeakHour)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SkimHour)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
