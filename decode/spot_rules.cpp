// SPDX-License-Identifier: MIT
#include "spot_rules.h"

#include <regex>
#include <set>
#include <utility>

namespace tolvane::decode {
namespace {

// A prefix (letters, or a digit and letters, or a letter and a digit), the
// call area digit, a suffix of letters; a prefix of another country before
// a slash; an operating suffix after one.
const std::regex kCallsign("(?:[A-Z0-9]{0,3}[A-Z][A-Z0-9]{0,3}/)?"
                           "(?:[A-Z]{1,2}|[0-9][A-Z]{1,2}|[A-Z][0-9][A-Z]?)[0-9][A-Z]{1,4}"
                           "(?:/(?:P|M|MM|AM|QRP|A|[0-9]))?");

// Words that start a run of calling, and the words that go with them.
const std::set<std::string, std::less<>> kCqWords = {"CQ", "TEST", "QRZ", "QRZ?"};
const std::set<std::string, std::less<>> kCallingWords = {"CQ", "TEST", "QRZ", "QRZ?", "DE", "DX", "CONTEST",
                                                          "POTA", "SOTA", "WWFF", "NA", "EU", "AS", "QRP"};
// What, after a call signed twice, makes it a CQ ("DL1ABC DL1ABC TEST": a
// CQ whose first words were lost; "... DL1ABC/P DL1ABC/P DX" ends a CQ DX).
// Not DE: "W1AW W1AW DE DL1ABC" calls W1AW.
const std::set<std::string, std::less<>> kCqAfterCall = {"CQ", "TEST", "DX"};
// What ends a CQ well: "K", "+" (AR), "(" (KN), "PSE K".
const std::set<std::string, std::less<>> kCqEnds = {"K", "+", "<AR>", "(", "<KN>", "PSE"};

} // namespace

bool IsCallsign(std::string_view word) {
    return word.size() <= 16 && std::regex_match(word.begin(), word.end(), kCallsign);
}

std::vector<SpotCall> SpotRules::Hear(int32_t id, std::string_view text, double hz, double seconds) {
    std::vector<SpotCall> out;
    Listener &listener = listeners_[id];
    for (const char c : text) {
        if (c != ' ' && c != kPause) {
            listener.word += c;
            continue;
        }
        if (!listener.word.empty()) {
            const std::string word = std::move(listener.word);
            listener.word.clear();
            Word(listener, word, hz, seconds, out);
        }
        if (c == kPause) {
            Paused(listener, hz, seconds, out);
        }
    }
    return out;
}

// A call signed twice as the sender ends ("... G1AO G1AO", "... SM0W SM0W
// K"): his own, whatever words before it were misread.
void SpotRules::Paused(Listener &listener, double hz, double seconds, std::vector<SpotCall> &out) {
    if (listener.signedReads >= 2) {
        Spot(listener.signedCall, listener.cq ? "CQ" : "DE", hz, seconds, out);
    }
    listener.signedCall.clear();
    listener.signedReads = 0;
}

std::vector<SpotCall> SpotRules::End(int32_t id, std::string_view text, double hz, double seconds) {
    std::vector<SpotCall> out = Hear(id, text, hz, seconds);
    for (SpotCall &call : Hear(id, std::string(1, kPause), hz, seconds)) {
        out.push_back(std::move(call));
    }
    Forget(id);
    return out;
}

void SpotRules::Word(Listener &listener, const std::string &word, double hz, double seconds,
                     std::vector<SpotCall> &out) {
    const std::string kind = listener.cq ? "CQ" : "DE";
    if (!listener.exact.empty() && kCqEnds.count(word) != 0) {
        Spot(listener.exact, kind, hz, seconds, out);
    }
    if (kCqEnds.count(word) != 0) {
        Paused(listener, hz, seconds, out);
    }
    if (word != listener.exact) {
        listener.exact.clear(); // "CQ DE CALL CALL K" keeps it
    }
    if (kCallingWords.count(word) != 0) {
        if (listener.signedReads >= 2 && kCqAfterCall.count(word) != 0) {
            Spot(listener.signedCall, "CQ", hz, seconds, out);
        }
        listener.signedCall.clear();
        listener.signedReads = 0;
        if (!listener.calling) {
            listener.cq = false;
            listener.literalCq = false;
        }
        listener.cq = listener.cq || kCqWords.count(word) != 0;
        listener.literalCq = listener.literalCq || word == "CQ";
        listener.afterCqDe = listener.literalCq && word == "DE";
        listener.calling = true;
        listener.last.clear();
        return;
    }
    if (!listener.calling || !IsCallsign(word) || (!listener.last.empty() && listener.last != word)) {
        listener.calling = false; // the run of calling is over
        listener.afterCqDe = false;
        const bool call = IsCallsign(word);
        listener.signedReads = call ? (word == listener.signedCall ? listener.signedReads + 1 : 1) : 0;
        listener.signedCall = call ? word : std::string();
        return;
    }
    listener.signedCall.clear();
    listener.signedReads = 0;
    if (listener.afterCqDe) {
        listener.exact = word;
    }
    listener.afterCqDe = false;
    listener.literalCq = false; // "CQ ... DE" is before the first call only
    listener.last = word;
    if (++listener.reads[word] >= 2) {
        Spot(word, kind, hz, seconds, out);
    }
}

void SpotRules::Spot(const std::string &call, const std::string &kind, double hz, double seconds,
                     std::vector<SpotCall> &out) {
    if (respots_.IsNews(call, hz, seconds)) {
        out.push_back({call, kind});
    }
}

} // namespace tolvane::decode
