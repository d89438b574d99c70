// SPDX-License-Identifier: MIT
// What `skim --iq` takes from the input's name: software-defined radio
// programs name their recordings with the centre frequency in them
// (SDR# and others: "SDRSharp_20231015_101500Z_7030000Hz_IQ.wav"). Digits
// without "Hz" (a date, a time) do not count.
#pragma once

#include <optional>
#include <string>

namespace tolvane::cli {

// The centre in Hz from the last "<digits>Hz" in the name (not the folders),
// or nullopt.
std::optional<double> CenterFromFileName(const std::string &path);

} // namespace tolvane::cli
