// SPDX-License-Identifier: MIT
// When a skimmed signal's text is worth a spot: which words are callsigns,
// when a call counts as heard calling, and when the same call is spotted
// again. Pure: text and times in, spots out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "respot_memory.h"

namespace tolvane::decode {

// Whether `word` is built as a callsign: a prefix, a digit, a suffix of
// letters (W1AW, DL1ABC, 2E0ABC, 3DA0RU), optionally a prefix before a
// slash (EA8/DL1ABC) and an operating suffix after one (/P, /M, /MM, /AM,
// /QRP, /A, or a call area digit).
bool IsCallsign(std::string_view word);

// How a spotted station was calling: "CQ" (CQ, TEST, QRZ) or "DE" (signing
// only).
struct SpotCall {
    std::string call;
    std::string kind;
};

// The spot rules over a band's signals. A call is spotted when it is heard
// calling (in a run of words after CQ, TEST, QRZ or DE) and read the same at
// least twice by its signal, or once in the exact pattern "CQ ... DE CALL K"
// (the words around it read right, so the call most likely is too), or
// twice in a row just before CQ, TEST or DX, or as the sender ends (a K, a
// pause, the signal's end: a CQ whose first words were lost or misread). A
// call spotted before is spotted again as RespotMemory says.
class SpotRules {
  public:
    // In a signal's text, the sender has paused: his last word is whole,
    // and so is what he sent.
    static constexpr char kPause = '\n';

    // More of signal `id`'s text, at `hz` and `seconds` into the input:
    // the calls to spot now.
    std::vector<SpotCall> Hear(int32_t id, std::string_view text, double hz, double seconds);
    // Signal `id` has ended with `text` (what it read last, may be empty):
    // its last word is whole.
    std::vector<SpotCall> End(int32_t id, std::string_view text, double hz, double seconds);
    // Signal `id` was not a station: what it read is dropped.
    void Forget(int32_t id) { listeners_.erase(id); }

  private:
    struct Listener {
        std::string word;                 // the word being read
        bool calling = false;             // within a run of calling words
        bool cq = false;                  // the run has a CQ, TEST or QRZ
        bool literalCq = false;           // ... a CQ itself
        bool afterCqDe = false;           // the last word was DE after a CQ
        std::string exact;                // a call read right after "CQ ... DE"
        std::string last;                 // the last call of the run
        std::map<std::string, int> reads; // calls heard calling, and how often
        std::string signedCall;           // a call read outside a run of calling,
        int signedReads = 0;              // ... this many times in a row
    };

    void Word(Listener &listener, const std::string &word, double hz, double seconds, std::vector<SpotCall> &out);
    void Paused(Listener &listener, double hz, double seconds, std::vector<SpotCall> &out);
    void Spot(const std::string &call, const std::string &kind, double hz, double seconds,
              std::vector<SpotCall> &out);

    std::map<int32_t, Listener> listeners_;
    RespotMemory respots_;
};

} // namespace tolvane::decode
