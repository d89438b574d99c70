// SPDX-License-Identifier: MIT
#include "iq_input.h"

#include <regex>

namespace tolvane::cli {

// Later matches overwrite earlier ones, so the last wins. The non-digit required in front keeps a
// run of over 11 digits from matching by its tail.
std::optional<double> CenterFromFileName(const std::string &path) {
    static const std::regex kCenter("(^|[^0-9])([0-9]{4,11})Hz");
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::optional<double> center;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), kCenter); it != std::sregex_iterator(); ++it) {
        center = std::stod((*it)[2].str());
    }
    return center;
}

} // namespace tolvane::cli
