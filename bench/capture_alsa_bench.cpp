// SPDX-License-Identifier: MIT
// The whole capture path of the library: ALSA (a file plugin standing in
// for the microphone, faster than real time), the capture thread filling the
// buffer, and the block handler. The CPU the process spends per block,
// times 800 blocks a second, is the share of one core an hour of live
// capture costs ("core_share_%"), less ALSA's wake-ups, which at live speed
// come once per ALSA period rather than once per read here.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "alsa_fixture.h"

namespace {

constexpr double kBlocksPerSecond = 800.0;

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_AlsaCapturePerBlock(benchmark::State &state) {
    std::vector<int16_t> input;
    for (int i = 0; i < 8000; ++i) {
        input.push_back(static_cast<int16_t>((i / 480) % 2 == 0 ? 9000 * ((i % 9) - 4) / 4 : 0));
    }
    tolvane::test::FakeMicrophone microphone(input);
    const std::u16string trace = tolvane::test::U16(microphone.File("trace.txt"));
    double blocks = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = CpuSeconds();
        MorseAudioStart(trace.c_str(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        MorseAudioClose();
        cpu += CpuSeconds() - cpuStart;
        const auto decisions = tolvane::test::ReadFile(microphone.File("trace.txt")).size();
        blocks += static_cast<double>(decisions);
    }
    state.counters["ns_per_block"] = 1e9 * cpu / blocks;
    state.counters["core_share_%"] = 100.0 * kBlocksPerSecond * cpu / blocks;
}
BENCHMARK(BM_AlsaCapturePerBlock)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
