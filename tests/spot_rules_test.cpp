// SPDX-License-Identifier: MIT
// The spot rules: which words are callsigns, when a call heard calling is
// spotted, and when it is spotted again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spot_rules.h"

namespace {

using tolvane::decode::IsCallsign;
using tolvane::decode::SpotCall;
using tolvane::decode::SpotRules;

TEST(SpotRulesTest, CallsignsAreTheShapesStationsSign) {
    for (const char *call : {"W1AW", "DL1ABC", "RW1M", "2E0ABC", "3DA0RU", "9A1A", "4U1ITU", "E51A", "A61AB",
                             "HB9ABC", "EA8/DL1ABC", "DL1ABC/P", "F5XYZ/QRP", "W1AW/MM", "W1AW/4", "VP2E/G3ABC/P"}) {
        EXPECT_TRUE(IsCallsign(call)) << call;
    }
    for (const char *word : {"", "CQ", "TEST", "5NN", "599", "TU", "DL1", "DLABC", "1ABC", "DL1AB1", "DL1ABCDE",
                             "DL1ABC/X", "DL1ABC/", "/P", "12/DL1ABC", "DL1*BC", "dl1abc", "EA8//DL1ABC"}) {
        EXPECT_FALSE(IsCallsign(word)) << word;
    }
}

// Each text as one signal reads it, in pieces cut anywhere, the last piece
// read as the signal ends (a CQ that ends with the call is spotted then).
std::vector<SpotCall> SpotsOf(const std::string &text) {
    constexpr std::size_t kPiece = 3;
    SpotRules rules;
    std::vector<SpotCall> spots;
    const std::size_t last = text.empty() ? 0 : (text.size() - 1) / kPiece * kPiece;
    for (std::size_t at = 0; at < last; at += kPiece) {
        for (SpotCall &spot : rules.Hear(7, text.substr(at, kPiece), 7018300, 10)) {
            spots.push_back(spot);
        }
    }
    for (SpotCall &spot : rules.End(7, text.substr(last), 7018300, 10)) {
        spots.push_back(spot);
    }
    return spots;
}

TEST(SpotRulesTest, ACallHeardCallingIsSpottedWhenReadTwiceOrInAnExactCq) {
    const struct {
        const char *text;
        const char *call; // null: no spot
        const char *kind;
    } cases[] = {
        {"CQ TEST DL1ABC DL1ABC TEST", "DL1ABC", "CQ"},
        {"CQ CQ DE W1AW K", "W1AW", "CQ"},              // once, in an exact CQ
        {"CQ CQ DE W1AW W1AW +", "W1AW", "CQ"},         // spotted once, not twice
        {"CQ DX DE EA8/DL1ABC/P EA8/DL1ABC/P", "EA8/DL1ABC/P", "CQ"},
        {"DE VK2ABC VK2ABC 599 K", "VK2ABC", "DE"},
        {"TEST F5XYZ F5XYZ", "F5XYZ", "CQ"},            // the second reading whole as the signal ends
        {"TEST F0W F0W", "F0W", "CQ"},
        {"CQ OK1XYZ 5NN CQ OK1XYZ", "OK1XYZ", "CQ"},    // twice, in two calls
        {"CQ TEI T F1EA F1EA TEST", "F1EA", "CQ"},      // the CQ's first words lost: twice before TEST
        {"F1EA F1EA CQ", "F1EA", "CQ"},
        // The CQ's first words misread: twice as the sender ends (a K, the
        // signal's end), or before the DX that ends a CQ DX.
        {"T EST G1AO G1AO", "G1AO", "DE"},
        {"CQ CQ D SM0W SM0W K", "SM0W", "CQ"},
        {"CQ MX OK8AG/P OK8AG/P DX", "OK8AG/P", "CQ"},
        {"T EST G1AO G1AO\nQRZ?", "G1AO", "DE"},      // as he pauses (SpotRules::kPause)
        {"CQ TEST DL1ABD TEST", nullptr, nullptr},      // a busted call read once
        {"CQ TEI T F1EA TEST", nullptr, nullptr},       // once before TEST
        {"F1EB F1EA TEST", nullptr, nullptr},           // two readings that differ, before TEST
        {"F1EA F1EA 5NN TEST", nullptr, nullptr},       // not just before it
        {"W1AW W1AW DE F1EA K", nullptr, nullptr},      // the station called, and the caller once
        {"CQ CQ DE W1AW", nullptr, nullptr},            // once, the CQ not ended
        {"QRZ? DE F5XYZ K", nullptr, nullptr},          // once, and no CQ
        {"CQ DL1ABC DL1ABD", nullptr, nullptr},         // two readings that differ
        {"DL1ABC DL1ABC 5NN TU", nullptr, nullptr},     // not calling
        {"CQ DE DL1ABC 5NN DL1ABC", nullptr, nullptr},  // the second reading is not calling
        {"CQ 5NN5 5NN5 K", nullptr, nullptr},           // not a callsign
        {"T EST G1AO G1AP", nullptr, nullptr},          // two readings that differ, as he ends
        {"W1AW W1AW DE F1EA", nullptr, nullptr},        // the station called, as he ends
        {"T G1AO\nG1AO", nullptr, nullptr},            // once each side of a pause
    };
    for (const auto &c : cases) {
        const auto spots = SpotsOf(c.text);
        if (c.call == nullptr) {
            EXPECT_TRUE(spots.empty()) << c.text << ": spotted " << spots.front().call;
            continue;
        }
        ASSERT_EQ(spots.size(), 1u) << c.text;
        EXPECT_EQ(spots[0].call, c.call) << c.text;
        EXPECT_EQ(spots[0].kind, c.kind) << c.text;
    }
}

TEST(SpotRulesTest, TheSameCallOnTheSameFrequencyIsSpottedAgainAfterTenMinutesOrWhenItMoves) {
    const struct {
        int32_t id;
        double hz;
        double seconds;
        bool spotted;
    } steps[] = {
        {1, 7018300, 0, true},
        {2, 7018700, 300, false}, // another signal, 400 Hz away: the same station
        {1, 7018300, 599, false},
        {3, 7019000, 400, true},  // moved 700 Hz
        {1, 7018300, 601, true},  // ten minutes on
        {3, 7019000, 700, false},
    };
    SpotRules rules;
    for (const auto &step : steps) {
        const auto spots = rules.Hear(step.id, "CQ DL1ABC DL1ABC ", step.hz, step.seconds);
        EXPECT_EQ(spots.size(), step.spotted ? 1u : 0u) << step.hz << " Hz at " << step.seconds << " s";
    }
}

} // namespace
