// What decoding a long recording costs a user: `tolvane-morse decode` on a
// one-hour WAV at 8 kHz and at 48 kHz (20 wpm traffic at +10 dB, a minute
// of it repeated), run as the command it is. Reported per run: the CPU
// seconds of the whole process (user + system, the iteration time), its
// peak resident memory, and how many times faster than real time it is.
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

std::string HourRecording(int rate) {
    const std::string path = (std::getenv("TMPDIR") != nullptr ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                             "/tolvane-decode-bench-" + std::to_string(rate) + ".wav";
    if (access(path.c_str(), R_OK) == 0) {
        return path;
    }
    tolvane::test::Conditions conditions;
    conditions.sampleRate = rate;
    conditions.snrDb = 10;
    conditions.tailSeconds = 0;
    std::string text;
    while (text.size() < 180) { // a minute at 20 wpm
        text += "CQ CQ DE W1AW/P W1AW/P K = UR RST 599 5NN = ";
    }
    tolvane::test::Station station{text, {20}, 700, 0.5, 0.2};
    std::vector<float> block = Render({station}, conditions);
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

void DecodeHour(benchmark::State &state) {
    const std::string path = HourRecording(static_cast<int>(state.range(0)));
    double cpu = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "decode", path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("decode failed");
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

BENCHMARK(DecodeHour)->Arg(8000)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
