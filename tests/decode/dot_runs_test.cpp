// SPDX-License-Identifier: MIT
// Noise's runs of dots after a weak fast sender stops, taken out of his
// text; his own characters of dots kept.
#include <gtest/gtest.h>

#include <string>

#include "dot_runs.h"

namespace {

using tolvane::decode::DotRuns;

TEST(DotRunsTest, RunsOfDotsLongerThanASendersAreNoise) {
    const struct {
        const char *text;
        const char *out; // all of it passed, then the end
    } cases[] = {
        {"CQ TEST DL1ABC DL1ABC TEST", "CQ TEST DL1ABC DL1ABC TEST"},
        {"DE VK5S 5NN 599 TU", "DE VK5S 5NN 599 TU"},      // dots held until a dash
        {"HI HI K", "HI HI K"},                            // four of them, then a dash
        {"TEST UA9G UA9G S5E HSES HEE H S", "TEST UA9G UA9G "}, // noise after him
        {"CQ K E E", "CQ K "},                             // words of dots as the sender ends
        {"TEST UA9ES UA9ES", "TEST UA9ES UA9ES"},          // his word's end
        {"TEST UA9ES UA9ES EI", "TEST UA9ES UA9ES"},
        {"CQ K EIS5H5 IH TEST", "CQ K TEST"},              // a run of noise, then a word
        {"TU <HH> E", "TU "},                              // <HH>: eight dots
        {"QRZ? DE <SK> É", "QRZ? DE <SK> É"},              // a prosign and a letter with dashes
        {"5 5 5 5 5 5 N", "N"},
    };
    for (const auto &c : cases) {
        const std::string text = c.text;
        // At once, and a character at a time as a decoder gives them (a
        // prosign, or a letter of two bytes, whole): the same.
        for (const bool whole : {true, false}) {
            DotRuns dots;
            std::string out;
            for (std::size_t at = 0; at < text.size();) {
                std::size_t to = whole ? text.size() : at + 1;
                if (!whole && text[at] == '<') {
                    to = text.find('>', at) + 1;
                }
                while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) {
                    ++to;
                }
                out += dots.Pass(std::string_view(text).substr(at, to - at));
                at = to;
            }
            out += dots.End();
            EXPECT_EQ(out, c.out) << c.text << (whole ? " at once" : " a character at a time");
        }
    }
}

} // namespace
