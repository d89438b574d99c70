// The pieces the subcommands of tolvane-morse share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// send and listen get the arguments after their own name; decode gets its
// name as argv[0] too, as getopt_long wants.
int RunSend(int argc, char **argv);
int RunListen(int argc, char **argv);
int RunDecode(int argc, char **argv);

// Prints "tolvane-morse: MESSAGE" on stderr.
void PrintError(const std::string &message);

// Prints a usage error and a pointer to the subcommand's --help; returns kExitUsage.
int UsageError(const std::string &subcommand, const std::string &message);

// A whole decimal int32, nothing else; nullopt otherwise.
std::optional<int32_t> ParseInt32(std::string_view text);

// A block level threshold: a whole number from 0 to 32768 (the highest
// level a block can have); nullopt otherwise.
std::optional<int32_t> ParseThreshold(std::string_view text);
constexpr int32_t kMaxThreshold = 32768;

// Matches "--name VALUE" and "--name=VALUE" at argv[i]; on a match stores
// the value, advances i past it and returns true. A missing value is
// reported through `missing`.
bool TakeOption(int argc, char **argv, int &i, std::string_view name, std::string &value,
                bool &missing);

bool IsHelp(std::string_view arg);

} // namespace tolvane::cli
