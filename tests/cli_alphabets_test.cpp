// SPDX-License-Identifier: MIT
// send and decode in the alphabets of other scripts: a text sent in one
// reads back in it.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

TEST(CliAlphabetsTest, ATextSentInAnAlphabetDecodesInIt) {
    ScratchDir dir;
    const struct {
        std::string alphabet;
        std::string text;
        std::string decoded; // upper case, final forms and voicing marks as the code has them
    } cases[] = {
        {"cyrillic", "Съешь же ещё этих мягких булок 73", "СЪЕШЬ ЖЕ ЕЩЕ ЭТИХ МЯГКИХ БУЛОК 73"},
        {"greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία", "ΞΕΣΚΕΠΑΖΩ ΤΗΝ ΨΥΧΟΦΘΟΡΑ ΒΔΕΛΥΓΜΙΑ"},
        {"hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 5", "\u05e9\u05dc\u05d5\u05de \u05e2\u05d5\u05dc\u05de 5"},
        {"arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0634\u0643\u0631\u0627",
         "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0634\u0643\u0631\u0627"},
        {"wabun", "イロハニホヘト チリヌルヲ ワカヨタレソ ツネナラム がっこう",
         "イロハニホヘト チリヌルヲ ワカヨタレソ ツネナラム カ゛ツコウ"},
        {"latin", "CQ DE W1AW", "CQ DE W1AW"},
    };
    for (const auto &c : cases) {
        const std::string wav = dir.File(c.alphabet + ".wav");
        const auto sent = RunTool({"send", "-w", "20", "--alphabet", c.alphabet, c.text, wav});
        ASSERT_EQ(sent.exitCode, 0) << c.alphabet << ": " << sent.err;
        EXPECT_EQ(sent.err, "") << c.alphabet;
        EXPECT_EQ(RunTool({"decode", "--alphabet", c.alphabet, wav}).out, c.decoded + "\n") << c.alphabet;
    }
    // Read as Latin, Russian Morse is other letters (СЪЕШЬ: S Ñ E, Ш
    // meaning nothing, X).
    EXPECT_EQ(RunTool({"decode", dir.File("cyrillic.wav")}).out.substr(0, 8), "S\u00d1E*X V");
}

TEST(CliAlphabetsTest, AnUnknownAlphabetIsAUsageError) {
    ScratchDir dir;
    for (const std::string command : {"send", "decode"}) {
        std::vector<std::string> args = {command, "--alphabet", "klingon"};
        if (command == "send") {
            args.push_back("E");
        }
        args.push_back(dir.File("x.wav"));
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_NE(run.err.find("--alphabet needs one of latin, cyrillic, greek, hebrew, arabic, wabun"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(RunTool({"send", "--library", "--alphabet", "greek", "E", dir.File("x.wav")}).exitCode, 2);
}

} // namespace
