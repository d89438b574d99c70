// SPDX-License-Identifier: MIT
// The bridge to the sequence reader: which characters of a stretch read
// whole are given out when, and where the way of reading changes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "morse_signal.h"
#include "sender_model.h"
#include "text_assembler.h"
#include "whole_reading.h"

namespace {

using tolvane::decode::SenderModel;
using tolvane::decode::SoftDecision;
using tolvane::decode::TextAssembler;
using tolvane::decode::WholeReading;

constexpr double kTick = 0.002; // 30 ticks a dit at 20 wpm

// A clean signal's ticks: half a second of silence, the text at 20 wpm,
// half a second of silence. A mark's amplitude is 10 times the noise's.
std::vector<SoftDecision> TicksOf(const std::string &text) {
    SoftDecision silence;
    silence.energy = 100;
    std::vector<SoftDecision> ticks(250, silence);
    for (const auto &run : tolvane::test::KeyText(text, {})) {
        SoftDecision tick = silence;
        if (run.down) {
            tick.weighted = {100, 0};
            tick.keyDown = true;
        }
        ticks.insert(ticks.end(), static_cast<std::size_t>(std::lround(run.seconds / kTick)), tick);
    }
    ticks.insert(ticks.end(), 250, silence);
    return ticks;
}

struct Reading {
    SenderModel sender;
    TextAssembler text;
    WholeReading whole{kTick};
    std::vector<SoftDecision> ticks;
    int64_t noted = 0;

    explicit Reading(const std::string &keyed) : ticks(TicksOf(keyed)) {
        sender.FixSpeed(0.06);
        text.ReleaseHeldCharacters(sender); // the spacing taken as known
    }
    // Notes the ticks up to the end of the keying of `prefix` and `dits`
    // more.
    void NoteTo(const std::string &prefix, double dits, bool readWhole) {
        const auto until = std::min<int64_t>(static_cast<int64_t>(TicksOf(prefix).size()) - 250 + std::lround(dits * 30),
                                             static_cast<int64_t>(ticks.size()));
        for (; noted < until; ++noted) {
            whole.Note(noted, ticks[static_cast<std::size_t>(noted)].keyDown, ticks[static_cast<std::size_t>(noted)],
                       readWhole, false);
        }
    }
    std::string Read(WholeReading::Commit commit) {
        whole.Read(noted, commit, sender, text);
        return text.Take().text;
    }
};

TEST(WholeReadingTest, GivesOutWhatIsSettled) {
    using Commit = WholeReading::Commit;
    const struct {
        Commit commit;
        bool readWhole;
        const char *first; // given out at the cut
        const char *what;
    } cases[] = {
        {Commit::kAtWordGaps, true, "TEST", "at word gaps: the word before the cut"},
        {Commit::kAll, true, "TEST TE", "all: every character up to the cut"},
        {Commit::kAtCharacterGaps, true, "TES", "at character gaps: what ends a second before the cut"},
        {Commit::kAll, false, "", "nothing while the marks are read one by one"},
    };
    for (const auto &c : cases) {
        Reading reading("TEST TEST");
        reading.NoteTo("TEST TE", -1.5, c.readWhole); // the middle of the gap after E
        EXPECT_EQ(reading.Read(c.commit), c.first) << c.what;
        reading.NoteTo("TEST TEST", 20, c.readWhole);
        const std::string rest = reading.Read(Commit::kAll);
        EXPECT_EQ(c.first + rest, c.readWhole ? "TEST TEST" : "") << c.what << ": the rest at the end, " << rest;
    }
}

TEST(WholeReadingTest, TheWayOfReadingChangesAtAWordGap) {
    Reading reading("TEST TEST TEST");
    EXPECT_FALSE(reading.whole.Reads(0)) << "nothing noted yet";
    reading.NoteTo("", 0, true);      // the first tick's way is taken at once
    reading.NoteTo("TEST", 2, false); // asked to read by the marks from here
    EXPECT_TRUE(reading.whole.Reads(reading.noted)) << "not before a word gap";
    reading.NoteTo("TEST", 3, false); // 6 dits into the word gap
    reading.whole.AtWordGap(reading.noted - 6 * 30, reading.noted, -1, reading.sender, reading.text);
    EXPECT_EQ(reading.text.Take().text, "TEST") << "the stretch read whole comes out at the change";
    EXPECT_FALSE(reading.whole.Reads(reading.noted));
}

} // namespace
