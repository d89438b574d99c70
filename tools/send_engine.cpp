// SPDX-License-Identifier: MIT
// send with the engine: the text read twice, once to count the samples
// (the WAV header needs the count first, and a progress bar the total),
// once to key them; the output written whole or not at all.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "TolvaneMorseWav.h"
#include "cli.h"
#include "codepage.h"
#include "messages.h"
#include "output_file.h"
#include "sample_stream.h"
#include "send_paths.h"

namespace tolvane::cli {
namespace {

// Far more than any file can hold, and far from overflowing.
constexpr int64_t kMaxSamples = int64_t{1} << 60;

// The progress bar on a terminal: only for a job that lasts, redrawn at a
// pace the eye follows, one '#' for each 5 %.
constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// Samples into the output, each write checked by it.
class OutputSink final : public synth::VectorSink {
  public:
    explicit OutputSink(formats::OutputFile &output) : output_(output) {}

  private:
    bool WriteVectors(iovec *vectors, int count) override { return output_.WriteVector(vectors, count); }

    formats::OutputFile &output_;
};

class SoundFileSink final : public synth::SampleSink {
  public:
    explicit SoundFileSink(formats::SoundFileWriter &writer) : writer_(writer) {}
    bool Write(const int16_t *samples, std::size_t count) override { return writer_.Write(samples, count); }

  private:
    formats::SoundFileWriter &writer_;
};

// Hands samples on, and on a terminal shows how far a long job has got.
class ProgressSink final : public synth::SampleSink {
  public:
    ProgressSink(synth::SampleSink &next, int64_t total) : next_(next), total_(total) {}
    ~ProgressSink() override {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    ProgressSink(const ProgressSink &) = delete;
    ProgressSink &operator=(const ProgressSink &) = delete;

    bool Write(const int16_t *samples, std::size_t count) override {
        Advance(static_cast<int64_t>(count));
        return next_.Write(samples, count);
    }
    bool WritePieces(const synth::SamplePiece *pieces, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            Advance(static_cast<int64_t>(pieces[i].count));
        }
        return next_.WritePieces(pieces, count);
    }

  private:
    void Advance(int64_t samples) {
        done_ += samples;
        const auto now = std::chrono::steady_clock::now();
        if (terminal_ && now - start_ > kProgressAfter && now - drawn_ > kProgressEvery) {
            drawn_ = now;
            shown_ = true;
            const int percent = total_ > 0 ? static_cast<int>(100 * done_ / total_) : 100;
            const std::string bar(static_cast<std::size_t>(percent / 5), '#');
            std::fprintf(stderr, "\r[%-20s] %3d %%", bar.c_str(), percent);
        }
    }

    synth::SampleSink &next_;
    int64_t total_;
    int64_t done_ = 0;
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
};

// --verbose: the timing and level the text is keyed with (at its start).
void Describe(const synth::SynthSettings &s) {
    synth::SynthState state;
    synth::DiscardSink counter;
    synth::BeginSynthesis(state, s, counter);
    std::u32string none;
    const int64_t paris = synth::CountCharacters(state, synth::ReadText(U"PARIS ", none));
    const double rate = s.sampleRate;
    std::fprintf(stderr,
                 "tolvane-morse: keying at %s wpm (a dit of %s ms, %d samples), %s wpm by PARIS; characters %s "
                 "dits apart, words %s; %s Hz at %s dBFS, %s samples/s\n",
                 FormatNumber(s.wpm).c_str(), FormatNumber(1000 * state.ditDuration).c_str(), state.segmentLength,
                 paris > 0 ? FormatNumber(60 * rate / static_cast<double>(paris)).c_str() : "-",
                 FormatNumber(static_cast<double>(state.charGapExtra + state.segmentLength) / state.segmentLength).c_str(),
                 FormatNumber(static_cast<double>(state.charGapExtra + state.segmentLength + state.wordGapExtra) /
                              state.segmentLength)
                     .c_str(),
                 FormatNumber(s.toneHz).c_str(), FormatNumber(20 * std::log10(s.peak / 32767)).c_str(),
                 FormatNumber(rate, 6).c_str());
}

int WriteFailed(const std::string &file, const std::string &reason) {
    PrintError(ResultMessage(ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_WRITE_FAILED, {file, reason, ""}));
    return kExitFailure;
}

} // namespace

bool ForEachKeyedPiece(SendText &text, morse::Alphabet alphabet, std::u32string &skipped,
                       const std::function<bool(const synth::KeyedText &)> &keyedPiece, bool &stopped) {
    std::u32string unread; // a prefix of a prosign cut by the end of a piece
    synth::KeyedText keyed;
    stopped = false;
    return text.Read([&](std::u32string_view piece, bool last) {
        unread.append(piece);
        keyed.clear();
        unread.erase(0, synth::ReadTextPiece(unread, last, keyed, skipped, alphabet));
        stopped = !keyedPiece(keyed);
        return !stopped;
    });
}

void WarnSkipped(const std::u32string &skipped) {
    if (skipped.empty()) {
        return;
    }
    std::u16string wide;
    for (const char32_t c : skipped) {
        wide += c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c)) : u"?";
    }
    char narrow[4096];
    const std::string list = Utf16ToUtf8(wide.c_str(), narrow, sizeof narrow) ? narrow : "?";
    PrintError("warning: left out, as Morse has no code for them: " + list);
}

int SendWithEngine(const SendOptions &options, SendText &text) {
    synth::SynthState state;
    synth::DiscardSink counter;
    synth::BeginSynthesis(state, options.sound, counter);
    int64_t samples = 0;
    std::u32string skipped;
    bool tooLong = false;
    if (!ForEachKeyedPiece(text, options.alphabet, skipped,
                           [&](const synth::KeyedText &keyed) {
                               samples += synth::CountCharacters(state, keyed);
                               return samples <= kMaxSamples;
                           },
                           tooLong)) {
        PrintError(text.error());
        return kExitFailure;
    }
    samples += synth::EndSamples(state); // at the speed the text ends with
    WarnSkipped(skipped);
    if (options.verbose && state.segmentLength >= 1) {
        Describe(options.sound);
    }
    const bool wav = *options.format == formats::SoundFormat::kWav;
    if (tooLong) {
        PrintError("the audio would be longer than any file holds (over " + std::to_string(kMaxSamples) +
                   " samples): a faster --wpm or a shorter text");
        return kExitFailure;
    }
    if (wav && samples > synth::kMaxWavSamples) {
        const double bytes = 44.0 + 2.0 * static_cast<double>(samples);
        PrintError("the audio would be " + FormatNumber(bytes / (1 << 30)) + " GiB (" + std::to_string(samples) +
                   " samples); a WAV holds at most 4 GiB: lower --rate, or use --format flac");
        return kExitFailure;
    }
    formats::OutputFile output;
    if (const auto failed = OpenOutput(options.output, output)) {
        return *failed;
    }
    bool ok = true;
    std::u32string skippedAgain;
    bool stopped = false;
    const auto key = [&](synth::SampleSink &sink) {
        ProgressSink progress(sink, samples);
        synth::BeginSynthesis(state, options.sound, progress);
        ok = ForEachKeyedPiece(text, options.alphabet, skippedAgain,
                               [&](const synth::KeyedText &keyed) { return synth::SendCharacters(state, keyed); },
                               stopped) &&
             !stopped;
        ok = synth::EndText(state) && ok;
    };
    std::string error;
    if (wav) {
        unsigned char header[synth::kWavHeaderBytes];
        synth::FormatWavHeader(header, static_cast<uint32_t>(options.sound.sampleRate), static_cast<uint32_t>(samples));
        OutputSink sink(output);
        ok = output.Write(header, sizeof header);
        if (ok) {
            key(sink);
        }
    } else {
        formats::SoundFileWriter writer;
        if (!writer.Open(output, *options.format, static_cast<int>(options.sound.sampleRate), options.tags,
                         options.mp3Kbps)) {
            PrintError("cannot create '" + options.output + "': " + writer.error());
            return kExitFailure;
        }
        SoundFileSink sink(writer);
        key(sink);
        ok = writer.Close() && ok;
        error = writer.error();
    }
    if (!text.error().empty() || (ok && state.sampleCount != samples)) {
        PrintError(text.error().empty() ? "the text changed while it was read" : text.error());
        return kExitFailure;
    }
    const bool standardOutput = output.standardOutput();
    if (!ok || !output.Commit()) { // a file not whole is not committed
        return WriteFailed(options.output, error.empty() ? output.problem() : error);
    }
    const double rate = options.sound.sampleRate;
    std::FILE *report = standardOutput || options.summaryOnStandardError ? stderr : stdout;
    std::fprintf(report, " (%.1f s @ %.1f kHz) written to %s", static_cast<double>(samples) / rate, rate * 0.001,
                 options.output.c_str());
    if (wav) {
        std::fprintf(report, " (%.1f kB)\n", (44.0 + 2.0 * static_cast<double>(samples)) / 1024.0);
    } else {
        std::fputs("\n", report);
    }
    return kExitOk;
}

} // namespace tolvane::cli
