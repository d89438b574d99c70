// SPDX-License-Identifier: MIT
// send --split-chapters / --split-minutes: a book keyed into numbered
// files, a chapter or a stretch of about so many minutes each. Each part
// is keyed as send keys a text, starting with the settings the text's
// commands left at its start.
#include <regex.h>

#include <string>
#include <vector>

#include "cli.h"
#include "codepage.h"
#include "send_paths.h"

namespace tolvane::cli {
namespace {

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; }

bool IsBlank(std::u32string_view text) {
    for (const char32_t c : text) {
        if (!IsSpace(c)) {
            return false;
        }
    }
    return true;
}

// A new part at each line the expression finds something in; what comes
// before the first such line (a title page) is a part of its own.
std::vector<std::u32string> ByChapters(const std::u32string &text, const regex_t &chapter) {
    std::vector<std::u32string> parts(1);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(U'\n', start), text.size() - 1) + 1;
        const std::u32string_view line(text.data() + start, end - start);
        if (regexec(&chapter, Utf32ToUtf8(line).c_str(), 0, nullptr, 0) == 0 && !IsBlank(parts.back())) {
            parts.emplace_back();
        }
        parts.back().append(line);
        start = end;
    }
    return parts;
}

// Parts that each reach `minutes` of audio, cut at the word gap after.
std::vector<std::u32string> ByMinutes(const std::u32string &text, double minutes, const SendOptions &options) {
    synth::DiscardSink none;
    synth::SynthState timing;
    synth::BeginSynthesis(timing, options.sound, none);
    const double samplesPerPart = minutes * 60 * options.sound.sampleRate;
    std::vector<std::u32string> parts(1);
    double samples = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && !IsSpace(text[end])) {
            ++end;
        }
        while (end < text.size() && IsSpace(text[end])) {
            ++end;
        }
        const std::u32string_view word(text.data() + start, end - start);
        std::u32string skipped;
        samples += static_cast<double>(synth::CountCharacters(timing, synth::ReadText(word, skipped, options.alphabet)));
        parts.back().append(word);
        if (samples >= samplesPerPart && end < text.size()) {
            parts.emplace_back();
            samples = 0;
        }
        start = end;
    }
    return parts;
}

// "book.mp3", part 3 of 12: "book-03.mp3".
std::string Numbered(const std::string &path, std::size_t part, std::size_t parts) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::size_t at = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1) ? dot : path.size();
    std::string number = std::to_string(part);
    const std::size_t width = std::max<std::size_t>(2, std::to_string(parts).size());
    number.insert(0, width - std::min(width, number.size()), '0');
    return path.substr(0, at) + "-" + number + path.substr(at);
}

} // namespace

int SendInParts(const SendOptions &options, SendText &text) {
    std::u32string whole;
    if (!text.Read([&](std::u32string_view piece, bool) {
            whole.append(piece);
            return true;
        })) {
        PrintError(text.error());
        return kExitFailure;
    }
    std::vector<std::u32string> parts;
    if (options.splitChapters) {
        regex_t chapter;
        if (regcomp(&chapter, options.splitChapters->c_str(), REG_EXTENDED | REG_NOSUB | REG_NEWLINE) != 0) {
            PrintError("--split-chapters: the expression cannot be compiled");
            return kExitFailure;
        }
        parts = ByChapters(whole, chapter);
        regfree(&chapter);
    } else {
        parts = ByMinutes(whole, options.splitMinutes, options);
    }
    synth::DiscardSink none;
    synth::SynthState timing; // the text's commands followed from part to part
    synth::BeginSynthesis(timing, options.sound, none);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SendOptions part = options;
        part.sound = timing.settings;
        part.output = Numbered(options.output, i + 1, parts.size());
        if (*options.format != formats::SoundFormat::kWav) {
            part.tags.track = std::to_string(i + 1) + "/" + std::to_string(parts.size());
            if (!options.tags.title.empty()) {
                part.tags.title = options.tags.title + " " + std::to_string(i + 1);
            }
        }
        // The blank lines between chapters are no part of either.
        std::u32string_view keyed = parts[i];
        while (!keyed.empty() && IsSpace(keyed.front())) {
            keyed.remove_prefix(1);
        }
        while (!keyed.empty() && IsSpace(keyed.back())) {
            keyed.remove_suffix(1);
        }
        SendText partText;
        if (!partText.Open(std::nullopt, Utf32ToUtf8(keyed), "")) {
            PrintError(partText.error());
            return kExitFailure;
        }
        if (const int sent = SendWithEngine(part, partText); sent != kExitOk) {
            return sent;
        }
        std::u32string skipped;
        synth::CountCharacters(timing, synth::ReadText(parts[i], skipped, options.alphabet));
    }
    return kExitOk;
}

} // namespace tolvane::cli
