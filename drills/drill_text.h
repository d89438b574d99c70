// SPDX-License-Identifier: MIT
// Random groups of characters, and the Koch lessons they are drawn from.
#pragma once

#include <string>
#include <vector>

#include "drill_random.h"

namespace tolvane::drills {

// The Koch order, as LCWO and most trainers teach it: lesson N is its
// first N characters (2 to 41).
constexpr int kKochMinimum = 2;
constexpr int kKochCharacters = 41;
std::vector<std::string> KochCharacters(int count);

// What groups are drawn from: characters (each a UTF-8 character, or a
// prosign written "<AR>"), each as likely as the others unless the newest,
// the last, is given a share of its own.
struct CharacterPool {
    std::vector<std::string> characters;
    double newestShare = 0; // 0: no more often than any other
};

// Koch lesson `count`: the newest character is drawn twice as often as
// each of the others, and at least every fourth time.
CharacterPool KochPool(int count);

// `length` characters of `pool` (not empty), run together.
std::string RandomGroup(const CharacterPool &pool, int length, DrillRandom &random);

} // namespace tolvane::drills
