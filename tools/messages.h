// SPDX-License-Identifier: MIT
// What each result code of the libraries means to a user, in one table for
// every subcommand.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::cli {

// Whose result code it is: the codes of the libraries overlap.
enum class ResultSource { kSynthesiser, kLoader, kCapture, kDecoder };

struct MessageDetails {
    std::string file;   // the file the call worked on
    std::string reason; // strerror's reason, when there is one
    std::string detail; // what the message needs beyond that (a length, ...)
};

// The message for `code`, its {file}, {reason} and {detail} filled in.
std::string ResultMessage(ResultSource source, int32_t code, const MessageDetails &details = {});

// A call of the decoder library that failed: throws std::runtime_error
// with "`what`: " and the library's text for `result`, unless `result` is
// TOLVANE_MORSE_DECODE_OK (CheckDecoder) or a count, 0 or more
// (CheckedCount, which returns it).
void CheckDecoder(int32_t result, const std::string &what);
int32_t CheckedCount(int32_t result, const std::string &what);

} // namespace tolvane::cli
