// SPDX-License-Identifier: MIT
// What `decode` and `skim` read: FILE ('-' for standard input), or
// headerless samples with --raw and their rate, encoding and channels; and
// opening it, or saying why it cannot be read.
#pragma once

#include <getopt.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_file.h"
#include "raw_pcm.h"

namespace tolvane::cli {

struct InputChoice {
    bool raw = false;
    std::optional<int> rate;
    std::optional<formats::RawEncoding> encoding;
    std::optional<int> channels;
};

// A command's own getopt_long entries, with the input options after them
// and the closing entry.
std::vector<option> WithInputOptions(std::initializer_list<option> own);
// What getopt_long gave (`c`) that is none of the command's own options:
// an input option, taken into `choice` (nullopt), or a usage error's exit
// code (a wrong value, an unknown option).
std::optional<int> TakeOtherOption(const std::string &command, int c, char **argv, InputChoice &choice);
// After the options: a usage error when they do not fit together.
std::optional<int> CheckInputChoice(const std::string &command, const InputChoice &choice, bool mic);

// What to open: `recordingOnly` for a command that reads no trace;
// `verbose` lets the decoding libraries' own lines through.
formats::InputOptions InputOptionsOf(const InputChoice &choice, bool recordingOnly, bool verbose);

// Opens `path`, or prints "cannot read 'PATH': why" and gives null.
std::unique_ptr<formats::InputFile> OpenRecording(const std::string &path, const formats::InputOptions &options);

// After reading a recording to its end: prints that it was cut short and
// gives false when it was.
bool ReadWhole(const std::string &path, const formats::InputFile &input);

} // namespace tolvane::cli
