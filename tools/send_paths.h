// SPDX-License-Identifier: MIT
// The two ways send writes its audio: through TexttoMorseWAV (or
// its loader), or with the engine and the user's settings.
#pragma once

#include <functional>
#include <string>

#include "send_options.h"
#include "send_text.h"

namespace tolvane::cli {

// TexttoMorseWAV or MorseLoaderSend, with their limits; an exit code.
int SendThroughLibrary(const SendOptions &options, SendText &text);

// The engine: sizes known before the first sample, the samples streamed,
// memory flat whatever the length; the summary line once the file is
// complete (once each, for a book split into numbered files). An exit code.
int SendWithEngine(const SendOptions &options, SendText &text);

// The engine into the sound card (send --play): played as it is keyed,
// until the end or Ctrl-C. An exit code.
int PlayWithEngine(const SendOptions &options, SendText &text);

// The text read in pieces into what it keys (in `alphabet`), each piece
// handed to `keyedPiece`; `stopped` when that returned false. The
// characters with no code are noted in `skipped`, and warned of by
// WarnSkipped.
bool ForEachKeyedPiece(SendText &text, morse::Alphabet alphabet, std::u32string &skipped,
                       const std::function<bool(const synth::KeyedText &)> &keyedPiece, bool &stopped);
void WarnSkipped(const std::u32string &skipped);

// Opens the output for either, or says why not and gives the exit code.
std::optional<int> OpenOutput(const std::string &name, formats::OutputFile &output);

} // namespace tolvane::cli
