#include "cli.h"

#include <charconv>
#include <cstdio>

namespace tolvane::cli {

void PrintError(const std::string &message) {
    std::fprintf(stderr, "tolvane-morse: %s\n", message.c_str());
}

int UsageError(const std::string &subcommand, const std::string &message) {
    PrintError(message);
    std::fprintf(stderr, "Try 'tolvane-morse %s --help'.\n", subcommand.c_str());
    return kExitUsage;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    int32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<int32_t> ParseThreshold(std::string_view text) {
    const auto value = ParseInt32(text);
    if (!value || *value < 0 || *value > kMaxThreshold) {
        return std::nullopt;
    }
    return value;
}

bool TakeOption(int argc, char **argv, int &i, std::string_view name, std::string &value,
                bool &missing) {
    const std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 >= argc) {
            missing = true;
            return true;
        }
        value = argv[i + 1];
        i += 2;
        return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        ++i;
        return true;
    }
    return false;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

} // namespace tolvane::cli
