// SPDX-License-Identifier: MIT
// Runs the tolvane-morse program as a shell user would, for the CLI tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tolvane::test {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
    std::vector<std::string> left; // files left in the folder the run started in (its own)
};

// Every run starts in a fresh folder of its own (a relative OUTPUT lands
// there), and fails the test if it leaves a file named '-' there.

// Runs the tool with `args` (each passed as one argument), standard input
// from `input`, and optional extra environment assignments ("NAME=value").
ToolRun RunTool(const std::vector<std::string> &args, const std::string &input = "",
                const std::vector<std::string> &environment = {});

// Runs a shell command line, with $TOOL naming the tool (for pipes).
ToolRun RunShell(const std::string &command);

// Starts the tool with `args` in the background, waits until `readyFile`
// exists (the tool has got going), sends it `signal` and waits for it to end.
ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::string &readyFile, int signal);
// The same, waiting until `ready()` says the tool has got going.
ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::function<bool()> &ready, int signal);

} // namespace tolvane::test
