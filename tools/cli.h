// SPDX-License-Identifier: MIT
// The pieces the subcommands of tolvane-morse share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each subcommand gets its own name as argv[0] and its arguments after it,
// as getopt_long wants them.
int RunSend(int argc, char **argv);
int RunListen(int argc, char **argv);
int RunDecode(int argc, char **argv);
int RunSkim(int argc, char **argv);
int RunPractice(int argc, char **argv);

// Prints "tolvane-morse: MESSAGE" on stderr.
void PrintError(const std::string &message);

// Prints a usage error and a pointer to the subcommand's --help; returns kExitUsage.
int UsageError(const std::string &subcommand, const std::string &message);

// A whole decimal int32, nothing else; nullopt otherwise.
std::optional<int32_t> ParseInt32(std::string_view text);

// A whole decimal number (strtod's forms, finite), nothing else.
std::optional<double> ParseNumber(const char *text);
// A number from `low` to `high`.
std::optional<double> ParseNumberIn(const char *text, double low, double high);
// --seconds: a number of seconds above 0 into `seconds`, or the usage
// error's exit code.
std::optional<int> TakeSeconds(const std::string &command, const char *text, double &seconds);

// `value` as people write it: `significant` digits at most, no exponent,
// no trailing zeros ("4000", "33.3", "0.0000045").
std::string FormatNumber(double value, int significant = 3);

// A block level threshold: a whole number from 0 to 32768 (the highest
// level a block can have); nullopt otherwise.
std::optional<int32_t> ParseThreshold(std::string_view text);
constexpr int32_t kMaxThreshold = 32768;

// Starts getopt_long afresh for a subcommand's arguments, quietly: the
// subcommand reports errors itself, with OptionError. Option strings begin
// with ':' so that a missing value is told from an unknown option.
void StartOptions();
// The usage error for `result`, the '?' or ':' getopt_long returned.
int OptionError(const std::string &subcommand, int result, char **argv);

// From here on Ctrl-C, SIGTERM and SIGHUP (a closed terminal or SSH
// session) ask the command to stop, as a whole: StopRequested() says so.
void CatchStopSignals();
bool StopRequested();
// Whether a recording started at `start` with a limit of `seconds` (0:
// none) is to go on: no stop asked and the time not up.
bool GoOn(std::chrono::steady_clock::time_point start, double seconds);

// After the options: the one FILE a command reads, or none with --mic.
// Fills `path`; a usage error's exit code when the arguments do not fit.
std::optional<int> TakeFileOrMicrophone(const std::string &command, int argc, char **argv, bool mic,
                                        std::string &path);
// The same for a command that reads one FILE after the other.
std::optional<int> TakeFilesOrMicrophone(const std::string &command, int argc, char **argv, bool mic,
                                         std::vector<std::string> &paths);
// Before --mic's --seconds is taken: a usage error when it came without.
std::optional<int> SecondsNeedMicrophone(const std::string &command, bool mic, double seconds);

// Unless `verbose`, ALSA's own diagnostics ("ALSA lib pcm.c:...") are not
// printed: the command says what went wrong in its own words.
void QuietLibraries(bool verbose);

// "tolvane-morse 1.0.0 ..." on standard output; returns kExitOk.
int PrintVersion();

bool IsHelp(std::string_view arg);

} // namespace tolvane::cli
