// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ring.h"

namespace {

using tolvane::dsp::Ring;

// Joins the runs that ForEachRun hands over into one vector, so the tests can compare contents and
// order without knowing where in the storage the wrap falls.
std::vector<int> Held(const Ring<int> &ring) {
    std::vector<int> held;
    ring.ForEachRun([&](const int *run, std::size_t count) { held.insert(held.end(), run, run + count); });
    return held;
}

TEST(DspRingTest, KeepsTheNewestOldestFirstAcrossTheWrap) {
    struct Case {
        std::size_t capacity;
        int pushed;
        std::vector<int> held;
    };
    // What is held is the last `capacity` of the values 1 to `pushed`: 13 pushed into 5 leaves 9
    // to 13, while 3 pushed into 4 are all still there.
    const Case cases[] = {
        {4, 0, {}},           {4, 1, {1}},          {4, 3, {1, 2, 3}},        {4, 4, {1, 2, 3, 4}},
        {4, 5, {2, 3, 4, 5}}, {4, 10, {7, 8, 9, 10}}, {3, 4, {2, 3, 4}},       {3, 8, {6, 7, 8}},
        {5, 7, {3, 4, 5, 6, 7}}, {5, 13, {9, 10, 11, 12, 13}}, {1, 3, {3}},
    };
    // One at a time (block 1), and in blocks that wrap and that are longer
    // than the ring.
    for (const int block : {1, 2, 3, 7}) {
        for (const Case &c : cases) {
            Ring<int> ring(c.capacity);
            std::vector<int> values;
            for (int i = 1; i <= c.pushed; ++i) {
                values.push_back(i);
            }
            for (int i = 0; i < c.pushed; i += block) {
                if (block == 1) {
                    ring.Push(values[static_cast<std::size_t>(i)]);
                } else {
                    // The last block is cut to what remains: 13 values in blocks of 7 go in as 7
                    // and then 6, each more than a ring of 5 can hold.
                    ring.Push(values.data() + i, static_cast<std::size_t>(std::min(block, c.pushed - i)));
                }
            }
            EXPECT_EQ(Held(ring), c.held) << c.pushed << " pushed into " << c.capacity << " in blocks of " << block;
            ASSERT_EQ(ring.size(), c.held.size());
            for (std::size_t age = 0; age < ring.size(); ++age) {
                // Age counts back from the newest, the reverse of the order in `held`: with 2 3 4
                // 5 held, age 0 is 5 and age 3 is 2.
                EXPECT_EQ(ring.Newest(age), c.held[c.held.size() - 1 - age]) << c.pushed << " pushed, age " << age;
            }
            // With nothing pushed there is no oldest value to ask for, and front() of an empty
            // vector is undefined.
            if (!ring.empty()) {
                EXPECT_EQ(ring.Oldest(), c.held.front());
            }
        }
    }
}

TEST(DspRingTest, PopsAtBothEndsAsAQueue) {
    Ring<int> ring(3);
    const int values[] = {1, 2, 3, 4};
    ring.Push(values, 4); // 2 3 4
    ring.PopOldest();     // 3 4
    ring.PopNewest();     // 3
    ring.Push(5);         // 3 5
    ring.Push(6);         // 3 5 6
    EXPECT_EQ(Held(ring), (std::vector<int>{3, 5, 6}));
    // The ring is full again after the pops and pushes, so 7 drops the 3 at the old end.
    ring.Push(7);
    EXPECT_EQ(Held(ring), (std::vector<int>{5, 6, 7}));
}

TEST(DspRingTest, StartsFullOfAFillAndEmptiesOnRelease) {
    Ring<int> ring(3, 9);
    EXPECT_EQ(Held(ring), (std::vector<int>{9, 9, 9}));
    ring.Push(1);
    EXPECT_EQ(Held(ring), (std::vector<int>{9, 9, 1}));
    // Clear drops the values but keeps the capacity of 3; Release gives up the capacity as well.
    ring.Clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), 3u);
    ring.Release();
    EXPECT_EQ(ring.capacity(), 0u);
    ring.Push(2); // no room: nothing kept, nothing broken
    EXPECT_TRUE(Held(ring).empty());
}

// A ring made full and pushed with PushFull holds what Push would: also
// where the capacity is below the storage (3 in 4), which leaves a spare
// slot the newest values must wrap past.
TEST(DspRingTest, PushedFullHoldsAsPushed) {
    for (const std::size_t capacity : {1u, 3u, 4u, 5u}) {
        Ring<int> full(capacity, 0);
        // Both rings start full of zeros, as PushFull needs a full ring. Until the fill has been
        // pushed out, it is compared too: after two pushes into 5, both hold 0 0 0 1 2.
        Ring<int> pushed(capacity, 0);
        // Eleven pushes replace the contents of even the largest ring, of 5, twice over.
        for (int i = 1; i <= 11; ++i) {
            full.PushFull(i);
            pushed.Push(i);
            ASSERT_EQ(full.size(), capacity);
            EXPECT_EQ(Held(full), Held(pushed)) << i << " pushed into " << capacity;
            EXPECT_EQ(full.Newest(), i);
            EXPECT_EQ(full.Oldest(), pushed.Oldest());
        }
    }
}

} // namespace
