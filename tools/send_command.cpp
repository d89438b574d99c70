// SPDX-License-Identifier: MIT
// tolvane-morse send: a text of any length becomes Morse audio.
#include "cli.h"
#include "send_options.h"
#include "send_paths.h"
#include "send_text.h"

namespace tolvane::cli {

int RunSend(int argc, char **argv) {
    SendOptions options;
    if (const auto done = ParseSend(argc, argv, options)) {
        return *done;
    }
    SendText text;
    const bool fromInput = options.textFile || options.text == "-";
    if (!text.Open(fromInput ? std::optional<std::string>(options.textFile.value_or("-")) : std::nullopt, options.text,
                   options.encoding)) {
        PrintError(text.error());
        return kExitFailure;
    }
    if (options.throughLibrary || options.throughLoader) {
        return SendThroughLibrary(options, text);
    }
    return SendWithEngine(options, text);
}

} // namespace tolvane::cli
