// SPDX-License-Identifier: MIT
// tolvane-morse send: a text of any length becomes Morse audio.
#include "TolvaneMorseWav.h"
#include "cli.h"
#include "messages.h"
#include "send_options.h"
#include "send_paths.h"
#include "send_text.h"

namespace tolvane::cli {

// Runs the send command: options are parsed, the text is opened, and one of three paths keys it.
// OpenOutput serves the paths that write a file; it prints its own message and returns an exit
// code, or nullopt once the output is ready.
std::optional<int> OpenOutput(const std::string &name, formats::OutputFile &output) {
    if (!output.Open(name)) {
        PrintError(output.refused() ? "refusing to write '" + name + "': " + output.problem()
                                    : ResultMessage(ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_CANNOT_CREATE,
                                                    {name, output.problem(), ""}));
        return kExitFailure;
    }
    if (output.terminal()) {
        return UsageError("send", "refusing to write audio to a terminal; redirect it or name a file");
    }
    return std::nullopt;
}

int RunSend(int argc, char **argv) {
    SendOptions options;
    // A value here means the command is already over, and is its exit code.
    if (const auto done = ParseSend(argc, argv, options)) {
        return *done;
    }
    SendText text;
    const bool fromInput = options.textFile || options.text == "-";
    // A text file wins over the text argument; with no file, a text of "-" opens "-".
    if (!text.Open(fromInput ? std::optional<std::string>(options.textFile.value_or("-")) : std::nullopt, options.text,
                   options.encoding)) {
        PrintError(text.error());
        return kExitFailure;
    }
    // Tested before `play`, which therefore only chooses between the engine's two paths.
    if (options.throughLibrary || options.throughLoader) {
        return SendThroughLibrary(options, text);
    }
    return options.play ? PlayWithEngine(options, text) : SendWithEngine(options, text);
}

} // namespace tolvane::cli
