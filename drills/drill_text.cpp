// SPDX-License-Identifier: MIT
#include "drill_text.h"

#include <algorithm>

namespace tolvane::drills {
namespace {

constexpr const char *kKochOrder[kKochCharacters] = {
    "K", "M", "U", "R", "E", "S", "N", "A", "P", "T", "L", "W", "I", ".", "J", "Z", "=", "F", "O", "Y", ",",
    "V", "G", "5", "/", "Q", "9", "2", "H", "3", "8", "B", "?", "4", "7", "C", "1", "D", "6", "0", "X",
};

constexpr double kNewestAtLeast = 0.25;

} // namespace

std::vector<std::string> KochCharacters(int count) {
    // Keeps the end pointer below inside the table; a count of 0 or less gives an empty list.
    count = std::clamp(count, 0, kKochCharacters);
    return {kKochOrder, kKochOrder + count};
}

CharacterPool KochPool(int count) {
    CharacterPool pool{KochCharacters(count), 0};
    const double n = static_cast<double>(pool.characters.size());
    // With the newest twice as likely as each of the n - 1 others, its share is 2 / (n + 1): 0.4
    // for n = 4, against 0.2 each. At n = 7 this is just 0.25, and from 8 on the floor holds.
    pool.newestShare = std::max(2 / (n + 1), kNewestAtLeast);
    return pool;
}

std::string RandomGroup(const CharacterPool &pool, int length, DrillRandom &random) {
    const std::size_t others = pool.characters.size() - 1;
    std::string group;
    for (int i = 0; i < length; ++i) {
        if (pool.newestShare > 0 && others > 0) {
            // The newest is last, so Below(others) cannot reach it and its share stays exact. A
            // pool of one character takes the other branch.
            group += random.Chance(pool.newestShare) ? pool.characters.back() : pool.characters[random.Below(others)];
        } else {
            group += random.Pick(pool.characters);
        }
    }
    return group;
}

} // namespace tolvane::drills
