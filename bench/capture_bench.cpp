// SPDX-License-Identifier: MIT
// The block handler's cost. Blocks arrive every 1.25 ms (800 a second), so
// "core_share_%" is the share of one core that capture at that cost takes,
// for an hour as for a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "test_support.h"
#include "scripted_wave_in.h"

namespace {

constexpr double kBlocksPerSecond = 800.0;

// One block through the handler: copy, re-queue, level, decision. The
// device is the scripted one, so only the detector's own work is timed.
void BM_OnCaptureBlock(benchmark::State &state) {
    tolvane::test::ResetScripted();
    tolvane::test::ScratchDir dir;
    const std::u16string trace = tolvane::test::U16(dir.File("trace.txt"));
    MorseAudioStart(trace.c_str(), 1000);
    // Alternating signal and silence, so every branch of the decision runs.
    const std::vector<int16_t> blocks = tolvane::test::BlocksAtLevels({3000, 0, 3000, 3000, 0, 0, 0, 3000});
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tolvane::test::Feed(blocks);
        tolvane::test::Scripted().levelAtRequeue.clear(); // keeps memory flat
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MorseAudioClose();
    const auto handled = static_cast<double>(state.iterations() * blocks.size() / 10);
    state.counters["ns_per_block"] = 1e9 * seconds / handled;
    state.counters["core_share_%"] = 100.0 * kBlocksPerSecond * seconds / handled;
}
BENCHMARK(BM_OnCaptureBlock);

} // namespace

BENCHMARK_MAIN();
