// SPDX-License-Identifier: MIT
// Putting the text together: characters held until the spacing is known,
// spaces at word gaps, and a lone E or T between pauses dropped as noise.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sender_model.h"
#include "text_assembler.h"

namespace {

using tolvane::decode::SenderModel;
using tolvane::decode::TextAssembler;

// Plays a script of steps at standard spacing (3 and 7 dits) and returns
// the text: "A3" a character 3 dits after the one before, "~20" the gap in
// progress has lasted 20 dits, "w" a word gap, "k" the spacing is known
// (the held text comes out), "new" a new sender; the input then ends.
std::string Play(const std::string &script) {
    SenderModel sender;
    sender.FixSpeed(0.06);
    for (const double gap : {3.0, 7.0, 3.0, 7.0}) {
        sender.RememberGap(gap);
    }
    TextAssembler text;
    std::istringstream steps(script);
    std::string taken;
    for (std::string step; steps >> step;) {
        if (step == "k") {
            text.ReleaseHeldCharacters(sender);
        } else if (step == "w") {
            if (text.MayEndWord()) {
                text.WriteWordSpace();
            }
        } else if (step == "new") {
            text.StartOver(sender);
        } else if (step[0] == '~') {
            text.GapLasts(std::stod(step.substr(1)), sender);
        } else {
            const std::size_t digits = step.find_first_of("0123456789", 1);
            text.AddCharacter(step.substr(0, digits), std::stod(step.substr(digits)), 0, sender);
        }
        taken += text.Take().text;
    }
    text.Flush(sender);
    return taken + text.Take().text;
}

TEST(TextAssemblerTest, PlacesCharactersAndSpaces) {
    const struct {
        const char *script;
        const char *text;
        const char *what;
    } cases[] = {
        {"k C7 Q3 D7 E3", "CQ DE", "spaces at word gaps"},
        {"C7 Q3 D7 E3", "CQ DE", "held while the spacing is unknown, then given out at the end"},
        {"C7 Q3 k D7", "CQ D", "held, then given out once the spacing is known"},
        {"k C7 Q3 w w D7", "CQ D", "one space at a word gap, however often it is said"},
        {"w C7 k", "C", "no space before the first character"},
        {"k A7 T30 ~30 B30", "A B", "a lone T between pauses is noise"},
        {"k A7 E30 B3", "A EB", "a lone E after a pause with a character close after it"},
        {"k A7 T30 w", "A", "no space while a lone mark waits"},
        {"k A7 E30", "A", "a lone E at the end is noise"},
        {"E7", "E", "unless it is all there was"},
        {"A7 B3 new C30", "AB\nC", "a new sender: what is held comes out first, his text on a new line"},
        {"k A7 w new C30", "A \nC", "a new sender after a word gap"},
        {"k A7 new new C30", "A\nC", "one new line for a sender"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Play(c.script), c.text) << c.what << ": " << c.script;
    }
}

} // namespace
