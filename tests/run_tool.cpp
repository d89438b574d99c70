// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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

// Each run starts in a folder of its own, so that a file the tool writes by a
// relative name lands there, never in the folder the test was started from
// (once a send run from the source root left a WAV named '-' there, which got
// committed). What is left there is the run's to show.
class WorkFolder {
  public:
    explicit WorkFolder(const ScratchDir &io) : path_(io.File("work")) { std::filesystem::create_directory(path_); }
    const std::string &path() const { return path_; }

    // The names of the files the run left, and a test failure if one is '-':
    // '-' means standard input or output to every command, never a file.
    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        if (FileExists(path_ + "/-")) {
            ADD_FAILURE() << "the tool wrote a file named '-' instead of standard output";
        }
        return names;
    }

  private:
    std::string path_;
};

} // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input,
                const std::vector<std::string> &environment) {
    ScratchDir io;
    const WorkFolder work(io);
    WriteFile(io.File("in"), input);
    std::string command = "cd " + ShellQuote(work.path()) + " && env";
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
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err")),
            work.Left()};
}

ToolRun RunShell(const std::string &command) {
    ScratchDir io;
    const WorkFolder work(io);
    const std::string line = "cd " + ShellQuote(work.path()) + " && TOOL=" + ShellQuote(TOLVANE_MORSE_TOOL) +
                             " sh -c " + ShellQuote(command) + " >" + ShellQuote(io.File("out")) + " 2>" +
                             ShellQuote(io.File("err"));
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err")),
            work.Left()};
}

ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::string &readyFile, int signal) {
    return RunToolAndSignal(args, [&] { return FileExists(readyFile); }, signal);
}

ToolRun RunToolAndSignal(const std::vector<std::string> &args, const std::function<bool()> &ready, int signal) {
    ScratchDir io;
    const WorkFolder work(io);
    std::vector<std::string> argvStrings{TOLVANE_MORSE_TOOL};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addchdir_np(&files, work.path().c_str());
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TOLVANE_MORSE_TOOL, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        return {-1, "", "cannot start the tool", {}};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io.File("out")), ReadFile(io.File("err")),
            work.Left()};
}

} // namespace tolvane::test
