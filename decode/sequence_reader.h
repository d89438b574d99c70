// SPDX-License-Identifier: MIT
// Reading a stretch of keying as a whole, for deep noise: the characters
// and the gaps between them are found together from the baseband itself,
// not from the key's hard up and down.
//
// The stretch is laid out as the sequence of marks and gaps that is most
// likely (a Viterbi search over a semi-Markov model on a quarter-dot grid).
// Each mark scores the log of how much likelier its values are a tone than
// noise, the tone's phase unknown but for what the marks around show; gaps
// score nothing. Marks are dots or dashes and gaps are gaps within a
// character, between characters or between words, each free to run a
// little long or short of the sender's timing at a cost; the marks between
// two character gaps must spell a character of the table. Noise that fills
// a gap, cuts a dash, adds a mark beside a character or hides one is then
// weighed against everything around it, where reading the marks one by
// one has to take the key's word for where each begins and ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "morse_alphabets.h"
#include "morse_table.h"

namespace tolvane::decode {

// What the detector says of one tick beyond key up or down: the baseband
// value weighed by the amplitude a mark would have over the variance of
// the noise, and that amplitude squared over the variance. Summed over a
// stretch they give how likely the stretch is a mark.
struct SoftDecision {
    std::complex<float> weighted{0, 0};
    float energy = 0;
    bool keyDown = false; // the hard decision: where the marks that show the tone's phase are
    bool faded = false;   // true: the marks flutter here, a mark may have faded to anything
    // How much of the value was heard, in 255ths: 0 filled by the blanker,
    // less than all under a crash's tail (see NoiseBlanker::Span).
    uint8_t heard = kHeardInFull;
    static constexpr uint8_t kHeardInFull = 255;
};

// The detector's word on one tick: its baseband value (turned to the
// marks' phase), the level a mark would have there, the variance of the
// noise, and the share of the value heard (1 but under a crash's tail, 0
// where the blanker filled it). One under a crash's tail weighs as little
// as the noise there, many times the noise around, leaves it. A value
// filled weighs as what came there: the fill and `crash`, what the blank
// took out of it, through the crash's noise (`through` its share, see
// NoiseBlanker::Span); with none given, nothing, for a mark or a gap, and
// the keying around decides what it was.
inline SoftDecision WeighedTick(std::complex<float> value, double mark, double noiseVariance, float heard, bool keyDown,
                                std::complex<float> crash = {0, 0}, float through = 0) {
    SoftDecision soft;
    soft.keyDown = keyDown;
    // Heard in full as a rule: then without the rounding, a library call.
    soft.heard = heard >= 1 ? SoftDecision::kHeardInFull
                            : static_cast<uint8_t>(std::lround(std::clamp(heard, 0.0f, 1.0f) * SoftDecision::kHeardInFull));
    const bool filled = heard <= 0;
    const double share = filled ? through : heard;
    if (noiseVariance > 0 && share > 0) {
        const double weight = mark * share / noiseVariance;
        soft.weighted = (filled ? value + crash : value) * static_cast<float>(weight);
        soft.energy = static_cast<float>(mark * weight);
    }
    return soft;
}

// The sender's lengths, in ticks.
struct SequenceTiming {
    double dot = 1;
    double dash = 3;
    double gap = 1;       // between the elements of a character
    double charGap = 3;   // between characters
    double wordFrom = 5;  // the shortest gap between words
};

struct SequenceCharacter {
    morse::PackedPattern pattern = 0;
    int64_t start = 0; // ticks from the stretch's start: its first mark's start
    int64_t end = 0;   // and its last mark's end
    bool afterWordGap = false; // or after the stretch's start
};

class SequenceReader {
  public:
    // The characters read are those of `alphabet`'s table.
    explicit SequenceReader(morse::Alphabet alphabet = morse::Alphabet::kLatin);

    // `ticks`: the detector's word on each tick of the stretch, which
    // should begin and end in a gap; a character cut by either end is read
    // as far as it goes.
    const std::vector<SequenceCharacter> &Read(const std::vector<SoftDecision> &ticks, const SequenceTiming &timing);
    // What the last reading scored: how much likelier (the log of the
    // ratio) its ticks are keyed so than noise alone, less what its
    // characters and their lengths cost; -infinity where nothing was read.
    double Score() const { return score_; }

  private:
    struct Node {
        morse::PackedPattern pattern = 0;
        int parent = -1;
        bool dash = false;  // the element that led here
        bool spells = false; // the pattern is a character
        double cost = 0;     // what reading it as a character costs
        bool grows = false;  // an element may follow: a longer pattern begins with it
    };
    // The lengths a mark or gap may be laid at, in cells, and what each
    // costs: from `shortest`, one cost per cell more.
    struct Lengths {
        int shortest = 1;
        std::vector<double> costs;
        int longest() const { return shortest + static_cast<int>(costs.size()) - 1; }
    };
    // How a state was reached at a cell: the length laid (0: not reached)
    // and, for the states between characters, the character ended.
    struct Back {
        uint8_t length = 0;
        uint16_t node = 0;
    };

    Lengths MakeLengths(double ticks, double shortest, double longest) const;
    double MarkScore(int from, int to);
    double FadedWhole(int from, int to) const;
    std::complex<double> Around(std::size_t from, std::size_t to) const;
    double DotEnergy(const std::vector<SoftDecision> &ticks, double dotTicks) const;
    double PhaseAgreement(const std::vector<SoftDecision> &ticks) const;
    void Forward(int cells);
    double EndMarks(int t);
    double EndGaps(int t);
    void EndCharacters(int t);
    // A node's scores lie together, its cells in a ring held twice over,
    // each score written to both copies: the lengths a mark or gap may take
    // before cell t are read back from Slot(node, t) without wrapping, as
    // the kRing - 1 slots below it.
    static std::size_t Slot(std::size_t node, int cell) {
        return node * 2 * kRing + kRing + static_cast<std::size_t>(cell & (kRing - 1));
    }
    std::size_t TickAt(int cell) const;
    void TraceBack(int cells);
    void CountStray(int cells, double sender);

    std::vector<Node> nodes_;
    double cellTicks_ = 1;
    double dotCells_ = 1, dashCells_ = 3, gapCells_ = 1; // the sender's lengths
    // The spread of the log of the ratio of the lengths read to the
    // sender's, followed; and what the last reading's lengths gave.
    double spread_ = 0.144; // a seventh: machine keying through noise
    double strays_ = 0;
    int strayCount_ = 0;
    Lengths dot_, dash_, gap_, charGap_;
    int wordFrom_ = 1;
    int blockCells_ = 1; // the longest stretch taken as of one phase
    std::size_t ticks_ = 0;
    // Running sums of the ticks' weighted values and energies.
    std::vector<std::complex<double>> weightedSums_;
    std::vector<std::complex<double>> markSums_; // of the weighted values under the hard marks
    std::size_t referenceTicks_ = 0;
    double trust_ = 0; // how far the phase of the marks around is taken
    // Where the marks flutter, the logs of the shares of blocks faded
    // anywhere and at the level given.
    double logFaded_ = 0, logSteady_ = 0;
    double extraCost_ = 0; // what each character costs beyond its node's (kStrongFadedCharacterCost)
    bool fadesWhole_ = false; // a mark may be faded anywhere with one gain a dot (FadedWhole)
    std::vector<double> energySums_;
    std::vector<int> fadedSums_; // of the ticks where the marks flutter
    std::vector<int> keyedSums_; // of the ticks the hard decisions key
    std::vector<double> markScores_; // of a mark ending at the cell in hand, per length
    // What a block of one phase scores, per cell it begins at (a ring) and
    // length: marks of many lengths ending at nearby cells share blocks.
    struct HeldBlock {
        int from = -1; // the cell the slot holds a score for (-1: none)
        double score = 0;
    };
    std::vector<HeldBlock> blocks_;
    double BlockScore(int from, int to);
    double NewBlockScore(HeldBlock &held, int from, int to);
    int longestBlock_ = 1;
    // Per mark length, where its blocks end from its start: blockEnds_
    // from blockEndsFrom_[d] up to blockEndsFrom_[d + 1].
    std::vector<int> blockEnds_;
    std::vector<std::size_t> blockEndsFrom_;

    // Scores per cell and node, in a ring as deep as the longest length
    // (see Slot):
    // a mark just ended making the node, a gap within the character just
    // ended after it. Per cell: a character gap, or a word gap (or the
    // silence before the first mark), just ended.
    static constexpr int kRing = 128;
    std::vector<double> markScore_, gapScore_;
    std::vector<double> charScore_, wordScore_;
    // Per cell, the best character to end there (its score less its cost).
    std::vector<double> endScore_;
    std::vector<uint16_t> endNode_;
    // Per node, the last cell its mark or gap was within reach of the best.
    std::vector<int64_t> markAlive_, gapAlive_;
    // Per node, its mark and gap scores at the cell in hand, side by side.
    std::vector<double> markNow_, gapNow_;
    std::vector<Back> markBack_, gapBack_; // per cell and node, every cell
    std::vector<Back> charBack_, wordBack_;
    std::vector<SequenceCharacter> read_;
    double score_ = 0;
};

} // namespace tolvane::decode
