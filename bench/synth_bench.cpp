// The cost of the largest synthesis the interface allows (99 dashes-only
// digits at 1 wpm: 20,947,200 samples, about 42 MB), against writing the
// same number of bytes from memory with stdio. The "ratio" counter is
// synthesis time / plain-write time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TolvaneMorseWav.h"

namespace {

constexpr std::size_t kLargestFileBytes = 44 + 2 * std::size_t{20947200};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the summary lines of the synthesiser out of the benchmark report.
class SilencedStdout {
  public:
    SilencedStdout() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    SilencedStdout(const SilencedStdout &) = delete;
    SilencedStdout &operator=(const SilencedStdout &) = delete;

  private:
    int saved_;
};

void WriteFromMemory(const std::string &path, const std::vector<char> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void BM_LargestSynthesisAgainstPlainWrite(benchmark::State &state) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tolvane-bench.wav";
    std::u16string name(path.begin(), path.end());
    const std::u16string text(99, u'0');
    std::vector<char> bytes(kLargestFileBytes, 1);
    double synthSeconds = 0;
    double plainSeconds = 0;
    {
        SilencedStdout silenced;
        for (auto _ : state) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(TexttoMorseWAV(text.c_str(), name.c_str(), 1));
            const double synth = SecondsSince(start);
            state.SetIterationTime(synth);
            synthSeconds += synth;

            const auto plainStart = Clock::now();
            WriteFromMemory(path, bytes);
            plainSeconds += SecondsSince(plainStart);
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargestFileBytes));
    state.counters["plain_write_ms"] = 1000.0 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = synthSeconds / plainSeconds;
}

BENCHMARK(BM_LargestSynthesisAgainstPlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
