// SPDX-License-Identifier: MIT
// tolvane-morse: send, listen and decode Morse code from a shell.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "cli.h"

namespace {

// Picks the subcommand from the first argument, hands it the rest and returns its result as the
// exit code. Dispatch and Help call each other: help for a named command is rewritten as that
// command's own --help and dispatched again, so an unknown name gets the same error either way.
// Exceptions that leave a subcommand end in main, which prints them and returns kExitFailure.
constexpr const char *kUsage =
    "Usage: tolvane-morse COMMAND [OPTIONS] ...\n"
    "\n"
    "Morse code as audio: send keys text into audio files, listen records the\n"
    "microphone as a keying trace, decode reads recordings, traces or the\n"
    "microphone back into text.\n"
    "\n"
    "Commands:\n"
    "  send      key a text into Morse audio (WAV, FLAC, Ogg, MP3)\n"
    "  listen    record the microphone as a keying trace\n"
    "  decode    print the text of a recording, a keying trace or the microphone\n"
    "  skim      decode every Morse signal of a receiver's audio at once\n"
    "  practice  key drills (Koch lessons, groups, callsigns, QSOs), mark copy\n"
    "\n"
    "Run 'tolvane-morse help COMMAND' (or 'tolvane-morse COMMAND --help') for the\n"
    "options of a command, 'tolvane-morse --version' for the version.\n";

int Dispatch(int argc, char **argv);

// "help COMMAND" and "--help COMMAND": the command's own --help.
int Help(int argc, char **argv) {
    if (argc < 3 || tolvane::cli::IsHelp(argv[2]) || std::string_view(argv[2]) == "help") {
        std::fputs(kUsage, stdout);
        return tolvane::cli::kExitOk;
    }
    // A writable array, since the elements of argv are char * and a string literal is const. For
    // "help send", RunSend then gets argc 2 with "send" and "--help".
    char help[] = "--help";
    char *commandHelp[] = {argv[0], argv[2], help, nullptr};
    return Dispatch(3, commandHelp);
}

int Dispatch(int argc, char **argv) {
    using namespace tolvane::cli;
    // No command at all is a usage error, so the text goes to standard error; asking for help
    // prints it to standard output.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    if (IsHelp(command) || command == "help") {
        return Help(argc, argv);
    }
    if (command == "--version" || command == "-V") {
        return PrintVersion();
    }
    if (command == "send") {
        // Shifted by one so that the command's name takes the program name's place in argv[0] and
        // its options begin at argv[1].
        return RunSend(argc - 1, argv + 1);
    }
    if (command == "listen") {
        return RunListen(argc - 1, argv + 1);
    }
    if (command == "decode") {
        return RunDecode(argc - 1, argv + 1);
    }
    if (command == "skim") {
        return RunSkim(argc - 1, argv + 1);
    }
    if (command == "practice") {
        return RunPractice(argc - 1, argv + 1);
    }
    PrintError("unknown command '" + std::string(command) + "'");
    std::fputs("Run 'tolvane-morse --help' for the list of commands.\n", stderr);
    return kExitUsage;
}

} // namespace

// Whatever a subcommand did not foresee (memory running out on a huge
// input) ends in one line and exit 1, never in an abort.
int main(int argc, char **argv) {
    try {
        return Dispatch(argc, argv);
    } catch (const std::bad_alloc &) {
        tolvane::cli::PrintError("out of memory");
    } catch (const std::exception &e) {
        tolvane::cli::PrintError(e.what());
    }
    return tolvane::cli::kExitFailure;
}
