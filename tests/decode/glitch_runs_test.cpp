// SPDX-License-Identifier: MIT
// Key decisions into runs: glitches join their neighbours, and a run comes
// out only once nothing can join it any more.
#include <gtest/gtest.h>

#include <string>

#include "glitch_runs.h"

namespace {

using tolvane::decode::GlitchRuns;
using tolvane::decode::Run;

// The runs of a string of decisions ('1' down) at one second a tick, with
// glitches shorter than 1.5 ticks, each as M or G, its length and its
// start ("M3@2"), then what the end of the input gives out.
std::string RunsOf(const std::string &decisions) {
    GlitchRuns runs(1.0);
    std::string out;
    const auto put = [&](const Run &run) {
        out += (out.empty() ? "" : " ") + std::string(run.mark ? "M" : "G") +
               std::to_string(static_cast<int>(run.seconds)) + "@" + std::to_string(run.start);
    };
    for (std::size_t t = 0; t < decisions.size(); ++t) {
        if (Run run; runs.Step(decisions[t] == '1', static_cast<int64_t>(t), 1.5, run)) {
            put(run);
        }
    }
    if (Run run; runs.TakeHeld(run)) {
        put(run);
    }
    if (Run run; runs.TakeLastMark(1.5, run)) {
        put(run);
    }
    return out;
}

TEST(GlitchRunsTest, GlitchesJoinTheirNeighbours) {
    const struct {
        const char *decisions;
        const char *runs;
        const char *what;
    } cases[] = {
        {"0011100111", "M3@2 G2@5 M3@7", "silence before the first mark is no run; the last mark comes out at the end"},
        {"1110111000111", "M7@0 G3@7 M3@10", "a gap of one tick inside a mark"},
        {"1110001000111", "M3@0 G7@3 M3@10", "a mark of one tick inside a gap"},
        {"0100111000", "M3@4", "a first mark of one tick is noise, and the gap in progress no run"},
        {"111001", "M3@0 G2@3", "a last mark of one tick is no run; the gap held for joining comes out"},
        {"1101101100", "M8@0", "glitches in a row join into one run"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RunsOf(c.decisions), c.runs) << c.what;
    }
}

TEST(GlitchRunsTest, TheRunInProgressIsSettledOnceItOutlastsAGlitch) {
    GlitchRuns runs(1.0);
    tolvane::decode::Run ended; // Run alone is the fixture's
    for (const char d : std::string("1110")) {
        runs.Step(d == '1', 0, 1.5, ended);
    }
    EXPECT_FALSE(runs.current().mark);
    EXPECT_FALSE(runs.currentSettled()) << "one tick of gap may still be a glitch";
    EXPECT_TRUE(runs.Step(false, 4, 1.5, ended));
    EXPECT_TRUE(runs.currentSettled());
    runs.Extend(3.0);
    EXPECT_EQ(runs.current().seconds, 5.0);
}

} // namespace
