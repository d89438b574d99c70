#include "run_tool.h"

#include <sys/wait.h>

#include <cstdlib>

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

} // namespace tolvane::test
