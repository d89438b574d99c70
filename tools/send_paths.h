// SPDX-License-Identifier: MIT
// The two ways send writes its audio: through TexttoMorseWAV (or
// its loader), or with the engine and the user's settings.
#pragma once

#include "send_options.h"
#include "send_text.h"

namespace tolvane::cli {

// TexttoMorseWAV or MorseLoaderSend, with their limits; an exit code.
int SendThroughLibrary(const SendOptions &options, SendText &text);

// The engine: sizes known before the first sample, the samples streamed,
// memory flat whatever the length; the summary line once the file is
// complete. An exit code.
int SendWithEngine(const SendOptions &options, SendText &text);

// Opens the output for either, or says why not and gives the exit code.
std::optional<int> OpenOutput(const std::string &name, formats::OutputFile &output);

} // namespace tolvane::cli
