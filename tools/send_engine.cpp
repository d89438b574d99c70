// SPDX-License-Identifier: MIT
// send with the engine: the text read twice, once to count the samples
// (the WAV header needs the count first, and a progress bar the total),
// once to key them; the output written whole or not at all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "TolvaneMorseWav.h"
#include "cli.h"
#include "codepage.h"
#include "messages.h"
#include "output_file.h"
#include "sample_stream.h"
#include "send_parts.h"
#include "send_paths.h"
#include "wav_tags.h"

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
    ProgressSink(synth::SampleSink &next, int64_t total) : next_(&next), total_(total) {}
    ~ProgressSink() override { Clear(); }
    ProgressSink(const ProgressSink &) = delete;
    ProgressSink &operator=(const ProgressSink &) = delete;

    bool Write(const int16_t *samples, std::size_t count) override {
        Advance(static_cast<int64_t>(count));
        return next_->Write(samples, count);
    }
    bool WritePieces(const synth::SamplePiece *pieces, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            Advance(static_cast<int64_t>(pieces[i].count));
        }
        return next_->WritePieces(pieces, count);
    }
    // The next file of a book takes the samples from here on.
    void Retarget(synth::SampleSink &next) { next_ = &next; }
    // Takes the bar off the terminal for a line of text; it comes back.
    void Clear() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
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

    synth::SampleSink *next_;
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

// One file: a WAV (the synthesiser's header, the samples, the tags after
// them) or libsndfile's encoder, into an output written whole or not at all.
class PartFile {
  public:
    std::optional<int> Open(const std::string &name, const SendOptions &options, int64_t samples,
                            const formats::SoundTags &tags) {
        name_ = name;
        wav_ = *options.format == formats::SoundFormat::kWav;
        if (const auto failed = OpenOutput(name, output_)) {
            return failed;
        }
        if (wav_) {
            info_ = formats::WavInfoChunk(tags);
            unsigned char header[synth::kWavHeaderBytes];
            synth::FormatWavHeader(header, static_cast<uint32_t>(options.sound.sampleRate),
                                   static_cast<uint32_t>(samples));
            const uint32_t riff = 36U + 2U * static_cast<uint32_t>(samples) + static_cast<uint32_t>(info_.size());
            for (int i = 0; i < 4; ++i) {
                header[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
            }
            ok_ = output_.Write(header, sizeof header);
            return std::nullopt;
        }
        if (!writer_.Open(output_, *options.format, static_cast<int>(options.sound.sampleRate), tags,
                          options.bitrateKbps)) {
            PrintError("cannot create '" + name + "': " + writer_.error());
            return kExitFailure;
        }
        return std::nullopt;
    }
    bool ok() const { return ok_; }
    synth::SampleSink &sink() { return wav_ ? static_cast<synth::SampleSink &>(wavSink_) : soundSink_; }
    bool standardOutput() const { return output_.standardOutput(); }
    // Completes the file once its samples are in: an exit code.
    int Finish(bool ok) {
        std::string error;
        if (wav_) {
            ok = ok && output_.Write(info_.data(), info_.size());
        } else {
            ok = writer_.Close() && ok;
            error = writer_.error();
        }
        if (!ok || !output_.Commit()) { // a file not whole is not committed
            return WriteFailed(name_, error.empty() ? output_.problem() : error);
        }
        return kExitOk;
    }

  private:
    std::string name_;
    bool wav_ = true;
    bool ok_ = true;
    std::string info_; // the WAV's tags
    formats::OutputFile output_;
    formats::SoundFileWriter writer_;
    OutputSink wavSink_{output_};
    SoundFileSink soundSink_{writer_};
};

// The tags of part `index` of `parts`: the book's own, and for a part its
// chapter after the title and its number as the track.
formats::SoundTags TagsOf(const SendOptions &options, const std::vector<BookPart> &parts, std::size_t index) {
    formats::SoundTags tags = options.tags;
    // A WAV is tagged only when asked: untagged, it is the library's kind.
    if (Splits(options) && (*options.format != formats::SoundFormat::kWav || !tags.empty())) {
        const std::string &chapter = parts[index].chapter;
        tags.title = tags.title.empty() ? chapter : tags.title + " - " + chapter;
        tags.track = std::to_string(index + 1) + "/" + std::to_string(parts.size());
    }
    return tags;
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
    KeyedReader reader(options.splitChapters.value_or(""), options.alphabet);
    PartPlanner planner(options.splitMinutes, options.sound.sampleRate);
    int64_t samples = 0;
    int64_t entries = 0;
    std::u32string skipped;
    bool tooLong = false;
    if (!reader.Read(text, skipped,
                     [&](const synth::KeyedText &keyed, const std::string *chapter) {
                         entries += static_cast<int64_t>(keyed.size());
                         samples += Splits(options) ? planner.Count(state, keyed, chapter)
                                                    : synth::CountCharacters(state, keyed);
                         return samples <= kMaxSamples;
                     },
                     tooLong)) {
        PrintError(text.error());
        return kExitFailure;
    }
    // A whole text is keyed as it is; a part without the blanks at its edges.
    std::vector<BookPart> parts =
        Splits(options) ? planner.Finish(state) : std::vector<BookPart>{{0, entries, 0, ""}};
    samples += synth::EndSamples(state); // at the speed the text ends with
    if (!Splits(options)) {
        parts[0].samples = samples;
    }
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
    std::vector<std::string> names;
    int64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        names.push_back(Splits(options) ? PartName(options.output, i, parts.size()) : options.output);
        total += parts[i].samples;
        const auto tags = static_cast<int64_t>(formats::WavInfoChunk(TagsOf(options, parts, i)).size());
        if (wav && parts[i].samples > synth::kMaxWavSamples - (tags + 1) / 2) {
            const double bytes = 44.0 + 2.0 * static_cast<double>(parts[i].samples);
            PrintError("the audio" + (Splits(options) ? " of '" + names[i] + "'" : std::string()) + " would be " +
                       FormatNumber(bytes / (1 << 30)) + " GiB (" + std::to_string(parts[i].samples) +
                       " samples); a WAV holds at most 4 GiB: lower --rate, or use --format flac");
            return kExitFailure;
        }
    }
    // The text keyed once more, each part into its file in turn, keyed as
    // its text alone would be from the settings the commands before it left.
    synth::DiscardSink none;
    ProgressSink progress(none, total);
    synth::BeginSynthesis(state, options.sound, none);
    std::unique_ptr<PartFile> file; // the part being written
    std::size_t current = 0;
    int64_t entry = 0;              // of the keyed text, at the start of each piece
    bool ok = true;
    int exit = kExitOk;
    const auto beginPart = [&]() {
        file = std::make_unique<PartFile>();
        if (const auto failed = file->Open(names[current], options, parts[current].samples,
                                           TagsOf(options, parts, current))) {
            return *failed;
        }
        progress.Retarget(file->sink());
        const synth::SynthSettings settings = state.settings;
        synth::BeginSynthesis(state, settings, progress);
        ok = file->ok();
        return kExitOk;
    };
    // Its silence, its file completed, its summary line.
    const auto endPart = [&]() {
        ok = synth::EndText(state) && ok;
        if (!text.error().empty() || (ok && state.sampleCount != parts[current].samples)) {
            PrintError(text.error().empty() ? "the text changed while it was read" : text.error());
            return kExitFailure;
        }
        const bool standardOutput = file->standardOutput();
        const int finished = file->Finish(ok);
        file.reset();
        if (finished != kExitOk) {
            return finished;
        }
        progress.Clear();
        const double rate = options.sound.sampleRate;
        const double seconds = static_cast<double>(parts[current].samples) / rate;
        std::FILE *report = standardOutput || options.summaryOnStandardError ? stderr : stdout;
        std::fprintf(report, " (%.1f s @ %.1f kHz) written to %s", seconds, rate * 0.001, names[current].c_str());
        if (wav) {
            std::fprintf(report, " (%.1f kB)\n", (44.0 + 2.0 * static_cast<double>(parts[current].samples)) / 1024.0);
        } else {
            std::fputs("\n", report);
        }
        std::fflush(report);
        ++current;
        return kExitOk;
    };
    synth::KeyedText stretch;
    std::u32string skippedAgain;
    bool stopped = false;
    const bool read = reader.Read(
        text, skippedAgain,
        [&](const synth::KeyedText &keyed, const std::string *) {
            const auto size = static_cast<int64_t>(keyed.size());
            for (int64_t i = 0;;) {
                // The next edge of a part; between parts only blanks, left out.
                const bool inPart = file != nullptr;
                const int64_t edge = current >= parts.size() ? INT64_MAX
                                     : inPart                ? parts[current].endEntry
                                                             : parts[current].firstEntry;
                const int64_t j = std::clamp(edge - entry, i, size);
                if (inPart && j > i) {
                    if (i == 0 && j == size) {
                        ok = synth::SendCharacters(state, keyed) && ok;
                    } else {
                        stretch.assign(keyed.begin() + i, keyed.begin() + j);
                        ok = synth::SendCharacters(state, stretch) && ok;
                    }
                    if (!ok) {
                        return false;
                    }
                }
                i = j;
                if (edge - entry >= size) {
                    break; // the edge is in a later piece, or the end
                }
                if ((exit = inPart ? endPart() : beginPart()) != kExitOk) {
                    return false;
                }
            }
            entry += size;
            return true;
        },
        stopped);
    if (exit != kExitOk) {
        return exit;
    }
    ok = read && !stopped && ok;
    if (ok && file == nullptr && current < parts.size() && (exit = beginPart()) != kExitOk) {
        return exit; // a part that begins at the very end: a blank text's silence
    }
    if (file != nullptr && (exit = endPart()) != kExitOk) {
        return exit;
    }
    if (!text.error().empty() || current != parts.size()) {
        PrintError(text.error().empty() ? "the text changed while it was read" : text.error());
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace tolvane::cli
