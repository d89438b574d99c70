// SPDX-License-Identifier: MIT
// What keying costs, on new files as a user's call makes them (an old file
// overwritten again and again would hide the synthesiser's cost behind the
// truncation). Each synthesis is timed against writing the same number of
// bytes from memory with one stdio write to a new file: "ratio" is
// synthesis time / plain-write time.
//
//   Largest:     TexttoMorseWAV of 99 dashes-only digits at 1 wpm (42 MB)
//   Typical:     TexttoMorseWAV of a 99-letter text at 20 wpm
//   Shaped:      the engine with 5 ms raised-cosine edges, 8 kHz, 20 wpm
//   48 kHz:      the engine at 48 kHz, hard keying, 20 wpm
//   Book:        tolvane-morse send of 100,000 characters at 25 wpm, 8 kHz
//                (about 50 minutes of audio): wall time of the command
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "TolvaneMorseWav.h"
#include "engine.h"
#include "sample_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ScratchPath(const std::string &name) {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/tolvane-bench-" + name;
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

std::size_t FileSize(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(std::ftell(f));
    std::fclose(f);
    return size;
}

// Times `synthesise(path)` on a new file each time, and a plain write of
// as many bytes, also to a new file.
void AgainstPlainWrite(benchmark::State &state, const std::function<void(const std::string &)> &synthesise) {
    const std::string path = ScratchPath("synth.wav");
    const std::string plain = ScratchPath("plain.wav");
    std::remove(path.c_str());
    synthesise(path);
    const std::vector<char> bytes(FileSize(path), 1);
    double synthSeconds = 0;
    double plainSeconds = 0;
    SilencedStdout silenced;
    for (auto _ : state) {
        std::remove(path.c_str());
        std::remove(plain.c_str());
        const auto start = Clock::now();
        synthesise(path);
        const double synth = SecondsSince(start);
        state.SetIterationTime(synth);
        synthSeconds += synth;
        const auto plainStart = Clock::now();
        WriteFromMemory(plain, bytes);
        plainSeconds += SecondsSince(plainStart);
    }
    std::remove(path.c_str());
    std::remove(plain.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["plain_write_ms"] = 1000.0 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = synthSeconds / plainSeconds;
}

void Library(const std::u16string &text, int32_t wpm, const std::string &path) {
    const std::u16string name(path.begin(), path.end());
    benchmark::DoNotOptimize(TexttoMorseWAV(text.c_str(), name.c_str(), wpm));
}

void Engine(const tolvane::synth::SynthSettings &settings, const std::string &path) {
    std::u32string skipped;
    const auto keyed = tolvane::synth::ReadText(U"CQ CQ DE W1AW W1AW = UR RST 599 = NAME JOHN = QTH BOSTON = "
                                                U"HW? W1AW DE DL1ABC K TNX FER QSO 73 <SK> PARIS PARIS",
                                                skipped);
    std::FILE *out = std::fopen(path.c_str(), "wb");
    tolvane::synth::StreamSink sink(out);
    tolvane::synth::SynthState state;
    tolvane::synth::BeginSynthesis(state, settings, sink);
    unsigned char header[tolvane::synth::kWavHeaderBytes];
    tolvane::synth::FormatWavHeader(header, static_cast<uint32_t>(settings.sampleRate),
                                    static_cast<uint32_t>(tolvane::synth::CountSamples(state, keyed)));
    std::fwrite(header, 1, sizeof header, out);
    tolvane::synth::SendText(state, keyed);
    std::fclose(out);
}

void BM_LargestCall(benchmark::State &state) {
    AgainstPlainWrite(state, [](const std::string &path) { Library(std::u16string(99, u'0'), 1, path); });
}

void BM_TypicalCall(benchmark::State &state) {
    const std::u16string text = u"the quick brown fox jumps over the lazy dog paris paris cq cq de w1aw "
                                u"w1aw k tnx fer call ur rst 599 name";
    AgainstPlainWrite(state, [&](const std::string &path) { Library(text.substr(0, 99), 20, path); });
}

void BM_EngineShaped(benchmark::State &state) {
    tolvane::synth::SynthSettings settings;
    settings.riseSeconds = 0.005;
    AgainstPlainWrite(state, [&](const std::string &path) { Engine(settings, path); });
}

void BM_Engine48kHz(benchmark::State &state) {
    tolvane::synth::SynthSettings settings;
    settings.sampleRate = 48000;
    AgainstPlainWrite(state, [&](const std::string &path) { Engine(settings, path); });
}

void BM_BookThroughTheCommand(benchmark::State &state) {
    const std::string book = ScratchPath("book.txt");
    std::string text;
    while (text.size() < 100000) {
        text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789, W1AW/P DE DL1ABC = ";
    }
    text.resize(100000);
    std::FILE *f = std::fopen(book.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const std::string out = ScratchPath("book.wav");
    for (auto _ : state) {
        std::remove(out.c_str());
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "send", "-w", "25", "-i", book.c_str(), out.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(SecondsSince(start));
    }
    state.counters["audio_minutes"] = static_cast<double>(FileSize(out) - 44) / 2 / 8000 / 60;
    std::remove(out.c_str());
    std::remove(book.c_str());
}

BENCHMARK(BM_LargestCall)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TypicalCall)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineShaped)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine48kHz)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BookThroughTheCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
