// SPDX-License-Identifier: MIT
// The options of send, parsed into one struct. The sound and output
// options (timing, tone, level, noise, format, --verbose) are also taken
// one at a time, for another command that keys audio like send.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

#include "audio_writer.h"
#include "engine.h"

namespace tolvane::cli {

struct SendOptions {
    synth::SynthSettings sound;
    bool soundChanged = false; // anything but --wpm: not the library's file
    bool amplitudeGiven = false;
    bool wordGapGiven = false;
    std::optional<formats::SoundFormat> format;
    bool formatGiven = false;
    bool verbose = false;
    std::string encoding; // iconv's name of the text's encoding; empty: UTF-8
    morse::Alphabet alphabet = morse::Alphabet::kLatin;
    formats::SoundTags tags;
    int bitrateKbps = 0; // MP3 and Ogg; 0: the encoder's own
    bool throughLibrary = false;
    bool throughLoader = false;
    bool play = false; // to the sound card, no OUTPUT
    std::optional<std::string> splitChapters; // an extended regular expression
    double splitMinutes = 0;                  // 0: no parts
    std::optional<std::string> textFile; // --file
    std::string text;                    // TEXT, when there is no --file
    std::string output;
    bool summaryOnStandardError = false; // it goes there anyway when the audio does
};

// getopt_long's entries for the sound and output options (their codes from
// 1000 on, or their short letter), with no closing zero entry; and their
// short letters, and their lines for --help.
std::vector<option> SoundOptionEntries();
inline constexpr const char *kSoundShortOptions = "w:F:g:f:r:a:R:v";
extern const char *const kSoundOptionsHelp;
// --play's lines for --help (the option itself is each command's own).
extern const char *const kPlayOptionHelp;

// Takes option `c` with `value` when it is one of the sound and output
// options: true if taken. A bad value sets `exit` to the usage error's code.
bool TakeSoundOption(const std::string &command, int c, const char *value, SendOptions &options,
                     std::optional<int> &exit);
// After the options and the OUTPUT: the defaults that follow from other
// options (Farnsworth's 7-dit word gap, room for the noise), the format by
// the name (WAV's samples for --play), and the checks across options. A usage error's code, or nullopt.
std::optional<int> FinishSoundOptions(const std::string &command, SendOptions &options);

// Whether the audio goes into numbered files.
inline bool Splits(const SendOptions &options) { return options.splitChapters || options.splitMinutes > 0; }

// Fills `options` from send's arguments; an exit code when there is
// nothing more to do (help, version, a usage error).
std::optional<int> ParseSend(int argc, char **argv, SendOptions &options);

} // namespace tolvane::cli
