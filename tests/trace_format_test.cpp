// SPDX-License-Identifier: MIT
// The keying trace format: chunks that lead with a '1', read in any pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_format.h"

namespace {

using tolvane::formats::TraceReader;

// Checks how TraceReader turns a trace of '0' and '1' characters into decisions, and what it
// reports for bad ones. Decisions feeds one reader piece by piece, so the place within a chunk
// must carry over between Read calls, and spells the output as text to compare.
std::string Decisions(const std::string &trace, std::size_t piece) {
    TraceReader reader;
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < trace.size(); at += piece) {
        EXPECT_TRUE(reader.Read(trace.data() + at, std::min(piece, trace.size() - at), out)) << reader.error();
    }
    std::string text;
    for (const uint8_t d : out) {
        text += d != 0 ? '1' : '0';
    }
    return text;
}

TEST(TraceFormatTest, EachChunkLeadsWithAOneThatIsNoDecision) {
    const std::string first = "1" + std::string(29999, '0');
    // The sizes fall differently on the 30000-byte chunk: 7 does not divide it, so one piece
    // straddles the boundary, 30000 ends exactly on it, and 65536 takes the whole trace at once.
    for (const std::size_t piece : {1UL, 7UL, 30000UL, 65536UL}) {
        EXPECT_EQ(Decisions(first + "101", piece), std::string(29999, '0') + "01") << piece;
        EXPECT_EQ(Decisions("1", piece), "") << piece;
    }
    EXPECT_EQ(tolvane::formats::TraceDecisionCount(0), 0U);
    EXPECT_EQ(tolvane::formats::TraceDecisionCount(1), 0U);
    EXPECT_EQ(tolvane::formats::TraceDecisionCount(30000), 29999U);
    // 30003 bytes hold two chunks, so two leading ones are taken off: 30001.
    EXPECT_EQ(tolvane::formats::TraceDecisionCount(30003), 30001U);
}

TEST(TraceFormatTest, BadTracesSayWhere) {
    const std::string first = "1" + std::string(29999, '0');
    const struct {
        std::string trace;
        std::string error;
    } cases[] = {
        {"11012", "byte 4 of the trace is neither"},
        {"0110", "the chunk at byte 0 does not begin with '1'"},
        {first + "001", "the chunk at byte 30000 does not begin with '1'"},
    };
    // Offsets in the messages count from 0: in "11012" the '2' is byte 4.
    for (const auto &c : cases) {
        TraceReader reader;
        std::vector<uint8_t> out;
        EXPECT_FALSE(reader.Read(c.trace.data(), c.trace.size(), out));
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << reader.error();
    }
    // With no Read at all, the complaint can come only from Finish.
    TraceReader empty;
    EXPECT_FALSE(empty.Finish());
    EXPECT_NE(empty.error().find("empty"), std::string::npos);
}

} // namespace
