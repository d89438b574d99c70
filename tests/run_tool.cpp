// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace tolvane::test {
namespace {

std::string ShellQuote(const std::string &arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input,
                const std::vector<std::string> &environment) {
    ScratchDir io;
    WriteFile(io.File("in"), input);
    std::string command = "env";
    for (const auto &assignment : environment) {
        command += " " + ShellQuote(assignment);
    }
    command += " " + ShellQuote(TOLVANE_MORSE_TOOL);
    for (const auto &arg : args) {
        command += " " + ShellQuote(arg);
    }
    command += " <" + ShellQuote(io.File("in")) + " >" + ShellQuote(io.File("out")) + " 2>" +
               ShellQuote(io.File("err"));
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err"))};
}

ToolRun RunShell(const std::string &command) {
    ScratchDir io;
    const std::string line = "TOOL=" + ShellQuote(TOLVANE_MORSE_TOOL) + " sh -c " + ShellQuote(command) + " >" +
                             ShellQuote(io.File("out")) + " 2>" + ShellQuote(io.File("err"));
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err"))};
}

ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::string &readyFile, int signal) {
    return RunToolAndSignal(args, [&] { return FileExists(readyFile); }, signal);
}

ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::function<bool()> &ready, int signal) {
    ScratchDir io;
    std::vector<std::string> argvStrings{TOLVANE_MORSE_TOOL};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TOLVANE_MORSE_TOOL, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        return {-1, "", "cannot start the tool"};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err"))};
}

} // namespace tolvane::test
