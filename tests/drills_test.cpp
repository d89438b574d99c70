// SPDX-License-Identifier: MIT
// The drill generators and the marking of copy, without the tool.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "callsigns.h"
#include "copy_marking.h"
#include "drill_text.h"
#include "qso.h"
#include "test_support.h"

namespace {

using namespace tolvane::drills;
using tolvane::test::MatchesWhole;
using tolvane::test::Words;

TEST(DrillsTest, KochLessonsHoldOnlyTheirCharactersAndFavourTheNewest) {
    const struct {
        int lesson;
        std::string characters;
    } cases[] = {{2, "KM"}, {5, "KMURE"}, {14, "KMURESNAPTLWI."}, {41, "KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X"}};
    for (const auto &c : cases) {
        const CharacterPool pool = KochPool(c.lesson);
        std::string joined;
        for (const std::string &character : pool.characters) {
            joined += character;
        }
        EXPECT_EQ(joined, c.characters);
        DrillRandom random(7);
        std::string drawn;
        for (int i = 0; i < 400; ++i) {
            drawn += RandomGroup(pool, 5, random);
        }
        ASSERT_EQ(drawn.size(), 2000U);
        EXPECT_EQ(drawn.find_first_not_of(c.characters), std::string::npos) << c.lesson;
        // Every character comes up, and the newest at least twice as often
        // as the average of the others and at least a fifth of the time.
        const auto newest = static_cast<double>(std::count(drawn.begin(), drawn.end(), c.characters.back()));
        const double others = (2000.0 - newest) / static_cast<double>(c.characters.size() - 1);
        EXPECT_GT(newest, 1.5 * others) << c.lesson;
        EXPECT_GT(newest, 0.2 * 2000) << c.lesson;
        for (const char character : c.characters) {
            EXPECT_NE(drawn.find(character), std::string::npos) << c.lesson << " " << character;
        }
    }
}

TEST(DrillsTest, GroupsHaveTheirLengthAndRepeatWithTheSeed) {
    const CharacterPool uniform{{"A", "B", "<AR>", "\xc3\x84"}, 0}; // Ä takes two bytes
    for (const int length : {1, 3, 5, 8}) {
        DrillRandom one(42);
        DrillRandom two(42);
        DrillRandom other(43);
        std::string a;
        std::string b;
        std::string c;
        for (int i = 0; i < 50; ++i) {
            const std::string group = RandomGroup(uniform, length, one);
            EXPECT_TRUE(MatchesWhole(group, "(A|B|<AR>|\xc3\x84){" + std::to_string(length) + "}")) << group;
            a += group + " ";
            b += RandomGroup(uniform, length, two) + " ";
            c += RandomGroup(uniform, length, other) + " ";
        }
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
    }
}

// Calls have the form of the ITU's: a prefix of one or two characters (a
// letter first, or a digit and a letter), a digit, a suffix of up to four
// letters, and maybe a portable or mobile mark.
TEST(DrillsTest, CallsignsAndQsosHaveTheShapeOfTheAir) {
    const std::string callsign = "([A-Z]|[A-Z][A-Z0-9]|[0-9][A-Z])[0-9][A-Z]{1,4}(/P|/M)?";
    DrillRandom random(1);
    std::set<std::string> calls;
    std::set<std::string> prefixes;
    for (int i = 0; i < 2000; ++i) {
        const Station station = RandomStation(random);
        EXPECT_TRUE(MatchesWhole(station.call, callsign)) << station.call;
        EXPECT_FALSE(station.name.empty());
        EXPECT_FALSE(station.qth.empty());
        calls.insert(station.call);
        prefixes.insert(station.call.substr(0, 2));
    }
    EXPECT_GT(calls.size(), 1900U); // hardly a call twice
    EXPECT_GT(prefixes.size(), 40U);

    for (uint64_t seed = 0; seed < 20; ++seed) {
        DrillRandom first(seed);
        DrillRandom again(seed);
        const std::vector<std::string> qso = RandomQso(first);
        EXPECT_EQ(qso, RandomQso(again));
        ASSERT_EQ(qso.size(), 6U);
        // The CQ names the caller, the answer both; the overs end as on the air.
        const std::vector<std::string> cq = Words(qso[0]);
        ASSERT_GE(cq.size(), 7U);
        const std::string caller = cq[4];
        EXPECT_EQ(qso[0], "CQ CQ CQ DE " + caller + " " + caller + (cq.size() == 8 ? " " + caller : "") + " K");
        const std::vector<std::string> answer = Words(qso[1]);
        ASSERT_EQ(answer.size(), 5U) << qso[1];
        EXPECT_EQ(qso[1], caller + " DE " + answer[2] + " " + answer[2] + " K");
        EXPECT_TRUE(MatchesWhole(caller, callsign)) << caller;
        EXPECT_TRUE(MatchesWhole(answer[2], callsign)) << answer[2];
        EXPECT_TRUE(MatchesWhole(qso[2], ".* UR RST [1-5][1-9][1-9] .*<KN>"));
        EXPECT_TRUE(MatchesWhole(qso[4], ".*<SK>"));
    }
}

TEST(DrillsTest, CopyIsMarkedAsATeacherMarksIt) {
    // The key of a lesson and what a learner wrote: an R missed, an X for
    // an M, a Q thrown in, two groups run together, lower case.
    const auto marked = MarkCopy("KMRSU MUKRE\nKMMRS UUKEM", "kmrsu muke kmxrs uukqem ");
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->characters, 20);
    EXPECT_EQ(marked->right, 18);
    EXPECT_EQ(marked->errors, 3);
    EXPECT_EQ(FormatMarkedCopy(*marked),
              "sent:   KMRSU MUKRE KMMRS UUK_EM\n"
              "copied: KMRSU MUK_E KMXRS UUKQEM\n"
              "                 -    x      +\n"
              "errors:\n"
              "  word 2, character 4: R missed\n"
              "  word 3, character 3: M copied as X\n"
              "  word 4, character 4: extra Q\n"
              "score: 18 of 20 characters right (90.0 %), 3 errors\n");

    const auto joined = MarkCopy("AB <KN> CD", "AB(CD");
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->right, 4);
    EXPECT_EQ(joined->errors, 3); // a gap missed, <KN> copied as (, a gap missed
    EXPECT_EQ(FormatMarkedCopy(*joined).substr(0, 63), "sent:   AB <KN> CD\n"
                                                       "copied: AB_(   _CD\n"
                                                       "          -xxxx-\n"
                                                       "errors:\n");

    const auto nothing = MarkCopy("", "");
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(FormatMarkedCopy(*nothing), "sent:\ncopied:\n\nscore: 0 of 0 characters right (0.0 %), 0 errors\n");
    EXPECT_FALSE(MarkCopy("ABC", "\xff").has_value());
}

} // namespace
