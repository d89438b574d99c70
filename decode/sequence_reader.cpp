// SPDX-License-Identifier: MIT
#include "sequence_reader.h"

#include "lanes.h"
#include "units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

namespace tolvane::decode {
namespace {
using dsp::kPi;

constexpr double kNone = -std::numeric_limits<double>::infinity();
// Cells per dot: the resolution the stretch is laid at.
constexpr double kCellsPerDot = 4;
// How far a mark or gap may run from the sender's length, and what
// straying costs (in nats, as all scores): the log of the ratio to the
// sender's length is taken as normal, with the spread the lengths read
// show (followed from read to read), within these bounds: machine keying
// is read tight, so that noise cannot make a dash of a dot's worth of
// tone, a hand more loosely.
constexpr double kShortest = 0.5;
constexpr double kLongest = 1.7;
constexpr double kTightestSpread = 0.125;
constexpr double kLoosestSpread = 0.3;
constexpr double kSpreadFollow = 0.7;
constexpr int kLeastLengthsForSpread = 10;
// What reading a character costs, and more for one of seven or more
// elements, rare in traffic, and more again for one seldom sent at all:
// the letters of other languages in the Latin table (Ä, Ç, É, ...) and the
// prosigns that stand for no character of their own but <SK>, which ends
// most contacts. Where noise leaves it open, fewer and commoner characters
// are read (a crash's tail after a C made it Ç, one before a Q Å).
constexpr double kCharacterCost = 4.0;
constexpr double kRareCost = 2.0;
constexpr int kRareElements = 7;
constexpr double kSeldomCost = 4.0;

bool Seldom(morse::PackedPattern pattern, morse::Alphabet alphabet) {
    const std::string_view text = morse::TextFor(pattern, alphabet);
    if (text.empty()) {
        return false;
    }
    const bool otherLanguage = alphabet == morse::Alphabet::kLatin && static_cast<unsigned char>(text.front()) >= 0x80;
    const bool prosign = text.front() == '<' && text != "<SK>";
    return otherLanguage || prosign;
}
// Paths this many nats behind the best are given up.
constexpr double kBeam = 40.0;
// A mark is taken as of one phase within a block of a dot: a tone a little
// off frequency turns over a long dash.
constexpr double kCoherentDots = 1.0;
// Where the marks flutter (Rayleigh fading), a mark's level and phase are
// those of the moment, a block of a quarter dot (one cell) at a time; and
// each block is the likelier of a mark of the level the detector gives
// (this share of marks) and one of that mean power faded anywhere.
constexpr double kFadedCoherentDots = 0.25;
constexpr double kFadedShare = 0.3;
// Where a dot's energy at the level the detector gives (over the noise on
// one tick, summed) is below this (about +5 dB in 500 Hz at 20 wpm), a
// quarter of a dot holds too little of it for a faded mark to be told
// from noise: the blocks are of this many dots, over which fading of a
// Hz or two turns the gain little (a satellite's pass at +6 dB: 26 % CER
// to 25 %). Twice this takes in Rayleigh fading at +15 dB, whose marks a
// quarter dot reads better.
constexpr double kWeakDotEnergy = 100;
constexpr double kWeakFadedCoherentDots = 0.5;
// Where the marks flutter, the level given (followed from the peaks a
// dit or so around) falls behind a gain that turns within a dot or two.
// Where a dot at that level holds more than this energy (about +11 dB in
// 500 Hz at 20 wpm), a block is as often faded anywhere as at the level
// given. Below it a mark may also be one faded anywhere with one gain
// over each dot of it (this share of dots): taken a quarter dot at a
// time, each block paying for a gain of its own, a dot faded to a third
// of the level given read as a gap as often as not, and its character
// lost it. A satellite's pass (1 Hz Rayleigh at +6 dB) went from 25.9 %
// mean CER to 22.5 % over seed sets 5-16, Rayleigh fading of 0.5-2 Hz at
// +15 dB from 4.9 % to 4.0 %. Blocks as often faded as not below it let
// noise read as a dot in a slow fade's trough, where the levels swing as
// in fading ("TNX" as "CX" in 20 dB fading at 0.2 Hz); dots faded whole
// above it read Rayleigh fading at +15 dB worse.
constexpr double kStrongFadedEnergy = 400;
constexpr double kStrongFadedShare = 0.5;
constexpr double kWholeFadeDots = 1.0;
constexpr double kWholeFadedShare = 0.2;
// How far, in dots, a dot faded whole stands from the hard marks.
constexpr double kWholeFadeClearDots = 0.5;
// Above kStrongFadedEnergy a dot faded to nothing in the middle of a
// character is told from a gap by nothing but the characters around: it
// leaves a gap of three dots, and the character reads as two ("TEST" as
// "TEEET"). Each character costs this much more there (Rayleigh fading
// of 0.5-2 Hz at +15 dB: 4.0 % mean CER to 3.8 % over seed sets 5-16,
// files over 41 to 40; at 4, 20 dB fading at 0.2 Hz read worse).
constexpr double kStrongFadedCharacterCost = 2.0;
// Beyond that, the phase the marks within this many dits show is trusted
// this far where the marks agree well enough with the phase around them
// (a tone kept in step), not at all where they do not (one drifting faster
// than it is followed).
constexpr double kReferenceDits = 3.0;
constexpr double kReferenceTrust = 0.5;
constexpr double kLeastAgreement = 0.7;
constexpr double kFullAgreement = 0.95;

// ln I0(x), the modified Bessel function of order zero: its series below
// 3.75 (Abramowitz and Stegun 9.8.1), above that the first terms of its
// asymptotic expansion, within 0.01 of it there and closer further up.
double LogBesselI0(double x) {
    if (x < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        return std::log1p(y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813))))));
    }
    return x - 0.5 * static_cast<double>(std::log(static_cast<float>(2 * kPi * x))) + 1 / (8 * x);
}

double Magnitude(std::complex<double> z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// The best length for a mark or gap ending at cell t, of the score before
// it (`before(d)` for a length of d cells) plus `gain(d)`, less what the
// length costs; length 0 where nothing reaches.
template <typename Lengths, typename Before, typename Gain>
std::pair<double, int> BestLength(const Lengths &lengths, int t, Before before, Gain gain) {
    std::pair<double, int> best{kNone, 0};
    const int longest = std::min(lengths.longest(), t);
    for (int d = lengths.shortest; d <= longest; ++d) {
        const double score = before(d) + gain(d) - lengths.costs[static_cast<std::size_t>(d - lengths.shortest)];
        if (score > best.first) {
            best = {score, d};
        }
    }
    return best;
}

// `value`, which the compiler cannot see through: a mask of all ones or
// none that it would otherwise turn back into a branch.
inline int64_t Hidden(int64_t value) {
    asm("" : "+r"(value));
    return value;
}

// The back pointer of a word gap that goes on from the cell before.
constexpr uint16_t kGoesOn = 0xFFFF;

} // namespace

SequenceReader::SequenceReader(morse::Alphabet alphabet) {
    // The tree of the table's patterns: a node per pattern and per start of
    // one, the root (no element yet) first.
    std::vector<int> index(1U << (morse::kMaxElements + 1), -1);
    nodes_.push_back({morse::kEmptyPacked, -1, false, false, 0});
    index[morse::kEmptyPacked] = 0;
    const auto add = [&](morse::PackedPattern pattern, auto &self) -> int {
        if (index[pattern] >= 0) {
            return index[pattern];
        }
        const int parent = self(static_cast<morse::PackedPattern>(pattern >> 1), self);
        index[pattern] = static_cast<int>(nodes_.size());
        nodes_.push_back({pattern, parent, (pattern & 1U) != 0, false, 0});
        return index[pattern];
    };
    for (const morse::PackedPattern pattern : morse::AllPatterns(alphabet)) {
        Node &node = nodes_[static_cast<std::size_t>(add(pattern, add))];
        node.spells = true;
        node.cost = kCharacterCost + (morse::ElementCount(pattern) >= kRareElements ? kRareCost : 0) +
                    (Seldom(pattern, alphabet) ? kSeldomCost : 0);
    }
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
        nodes_[static_cast<std::size_t>(nodes_[n].parent)].grows = true;
    }
}

SequenceReader::Lengths SequenceReader::MakeLengths(double ticks, double shortest, double longest) const {
    const double length = ticks / cellTicks_;
    Lengths lengths;
    lengths.shortest = std::max(1, static_cast<int>(std::floor(shortest * length)));
    const int last = std::clamp(static_cast<int>(std::ceil(longest * length)), lengths.shortest, kRing - 1);
    for (int d = lengths.shortest; d <= last; ++d) {
        const double stray = std::log(d / length);
        lengths.costs.push_back(stray * stray / (2 * spread_ * spread_));
    }
    return lengths;
}

const std::vector<SequenceCharacter> &SequenceReader::Read(const std::vector<SoftDecision> &ticks,
                                                           const SequenceTiming &timing) {
    read_.clear();
    score_ = kNone;
    cellTicks_ = std::max(1.0, std::round(timing.dot / kCellsPerDot));
    const auto perCell = static_cast<std::size_t>(cellTicks_);
    ticks_ = ticks.size();
    const std::size_t cells = (ticks_ + perCell - 1) / perCell;
    if (cells == 0) {
        return read_;
    }
    weightedSums_.assign(ticks_ + 1, {0, 0});
    markSums_.assign(ticks_ + 1, {0, 0});
    referenceTicks_ = static_cast<std::size_t>(std::lround(kReferenceDits * timing.dot));
    energySums_.assign(ticks_ + 1, 0.0);
    fadedSums_.assign(ticks_ + 1, 0);
    for (std::size_t t = 0; t < ticks_; ++t) {
        weightedSums_[t + 1] = weightedSums_[t] + std::complex<double>(ticks[t].weighted);
        markSums_[t + 1] = markSums_[t] + (ticks[t].keyDown ? std::complex<double>(ticks[t].weighted) : 0.0);
        energySums_[t + 1] = energySums_[t] + ticks[t].energy;
        fadedSums_[t + 1] = fadedSums_[t] + (ticks[t].faded ? 1 : 0);
    }
    wordFrom_ = std::clamp(static_cast<int>(std::lround(timing.wordFrom / cellTicks_)), 2, kRing - 1);
    dot_ = MakeLengths(timing.dot, kShortest, kLongest);
    dash_ = MakeLengths(timing.dash, kShortest, kLongest);
    gap_ = MakeLengths(timing.gap, kShortest, kLongest);
    // A gap between characters runs up to where word gaps begin.
    const double charTicks = timing.charGap;
    charGap_ = MakeLengths(charTicks, kShortest, (wordFrom_ - 1) * cellTicks_ / charTicks);
    const bool fluttering = 2 * static_cast<std::size_t>(fadedSums_[ticks_]) > ticks_;
    const double dotEnergy = fluttering ? DotEnergy(ticks, timing.dot) : 0;
    const double coherent = !fluttering                                   ? kCoherentDots
                            : dotEnergy > 0 && dotEnergy < kWeakDotEnergy ? kWeakFadedCoherentDots
                                                                          : kFadedCoherentDots;
    const bool strong = dotEnergy >= kStrongFadedEnergy;
    const double share = fluttering && strong ? kStrongFadedShare : kFadedShare;
    fadesWhole_ = fluttering && !strong;
    if (fadesWhole_) {
        keyedSums_.assign(ticks_ + 1, 0);
        for (std::size_t t = 0; t < ticks_; ++t) {
            keyedSums_[t + 1] = keyedSums_[t] + (ticks[t].keyDown ? 1 : 0);
        }
    }
    extraCost_ = fluttering && strong ? kStrongFadedCharacterCost : 0;
    logFaded_ = std::log(share);
    logSteady_ = std::log(1 - share);
    blockCells_ = std::max(1, static_cast<int>(std::lround(coherent * timing.dot / cellTicks_)));
    trust_ = kReferenceTrust * PhaseAgreement(ticks);
    dotCells_ = timing.dot / cellTicks_;
    dashCells_ = timing.dash / cellTicks_;
    gapCells_ = timing.gap / cellTicks_;
    Forward(static_cast<int>(cells));
    TraceBack(static_cast<int>(cells));
    if (strayCount_ >= kLeastLengthsForSpread) {
        const double spread = std::sqrt(strays_ / strayCount_);
        spread_ = std::clamp(spread_ + kSpreadFollow * (spread - spread_), kTightestSpread, kLoosestSpread);
    }
    for (SequenceCharacter &character : read_) {
        character.start = static_cast<int64_t>(character.start * cellTicks_);
        character.end = std::min(static_cast<int64_t>(character.end * cellTicks_), static_cast<int64_t>(ticks_));
    }
    return read_;
}

// The energy of a dot at the level the detector gives on the hard marks:
// where the marks flutter, how long a block of one level and phase is and
// how often a block is faded anywhere follow from it.
double SequenceReader::DotEnergy(const std::vector<SoftDecision> &ticks, double dotTicks) const {
    double energy = 0;
    std::size_t marks = 0;
    for (const SoftDecision &tick : ticks) {
        if (tick.keyDown) {
            energy += tick.energy;
            ++marks;
        }
    }
    return marks > 0 ? energy / static_cast<double>(marks) * dotTicks : 0;
}

// The weighted values of the hard marks within kReferenceDits of the ticks
// [from, to), but not in them.
std::complex<double> SequenceReader::Around(std::size_t from, std::size_t to) const {
    const std::size_t before = from > referenceTicks_ ? from - referenceTicks_ : 0;
    const std::size_t after = std::min(ticks_, to + referenceTicks_);
    return markSums_[after] - markSums_[before] - (markSums_[to] - markSums_[from]);
}

// How well the phase of the hard marks, a block at a time, agrees with
// the phase of the marks around each (1 where the tone keeps its phase, 0
// where it drifts faster than it is followed), as a share of what full
// agreement would give.
double SequenceReader::PhaseAgreement(const std::vector<SoftDecision> &ticks) const {
    const auto block = static_cast<std::size_t>(blockCells_) * static_cast<std::size_t>(cellTicks_);
    double agreeing = 0;
    double most = 0;
    for (std::size_t t = 0; t < ticks_;) {
        if (!ticks[t].keyDown) {
            ++t;
            continue;
        }
        std::size_t end = t;
        while (end < ticks_ && ticks[end].keyDown && end - t < block) {
            ++end;
        }
        const std::complex<double> own = weightedSums_[end] - weightedSums_[t];
        const std::complex<double> around = Around(t, end);
        agreeing += (own * std::conj(around)).real();
        most += Magnitude(own) * Magnitude(around);
        t = end;
    }
    const double agreement = most > 0 ? agreeing / most : 0;
    return std::clamp((agreement - kLeastAgreement) / (kFullAgreement - kLeastAgreement), 0.0, 1.0);
}

// One block of MarkScore, the cells [from, to), worked out once a reading
// (most are held already: this part is small enough to be inlined).
double SequenceReader::BlockScore(int from, int to) {
    HeldBlock &held = blocks_[static_cast<std::size_t>(from & (kRing - 1)) * static_cast<std::size_t>(longestBlock_ + 1) +
                              static_cast<std::size_t>(to - from)];
    return held.from == from ? held.score : NewBlockScore(held, from, to);
}

double SequenceReader::NewBlockScore(HeldBlock &held, int from, int to) {
    const std::size_t begin = TickAt(from);
    const std::size_t end = TickAt(to);
    const std::complex<double> weighted = weightedSums_[end] - weightedSums_[begin];
    // The phase is known as far as the marks nearby show it (not this
    // block's own): with a von Mises belief of it, the likelihood of a
    // mark is I0(|2W + R|) / I0(|R|) e^-E.
    const std::complex<double> reference = 2 * trust_ * Around(begin, end);
    held.from = from;
    const double energy = energySums_[end] - energySums_[begin];
    held.score = LogBesselI0(Magnitude(2.0 * weighted + reference)) - LogBesselI0(Magnitude(reference)) - energy;
    if (2 * static_cast<std::size_t>(fadedSums_[end] - fadedSums_[begin]) > end - begin) {
        // A Rayleigh-faded mark: its gain complex Gaussian about the level
        // given, so that W is too, of variance E^2 + E against noise's E:
        // the likelihood of a mark is e^(|W|^2 / (1 + E)) / (1 + E). One
        // faded to nothing costs about ln E, not E: the timing decides.
        const double faded = std::norm(weighted) / (1 + energy) - std::log1p(energy);
        held.score = std::max(held.score + logSteady_, faded + logFaded_);
    }
    return held.score;
}

// How much likelier the cells [from, to) are a mark than noise (the log of
// the ratio), taken in blocks of one phase each.
double SequenceReader::MarkScore(int from, int to) {
    const auto d = static_cast<std::size_t>(to - from);
    double score = 0;
    int begin = from;
    for (std::size_t b = blockEndsFrom_[d]; b < blockEndsFrom_[d + 1]; ++b) {
        const int end = from + blockEnds_[b];
        score += BlockScore(begin, end);
        begin = end;
    }
    return score;
}

// Where the marks flutter, the cells [from, to) as a mark faded anywhere
// with one gain over each dot or so of it (fading of a Hz or two turns
// the gain little within a dot): a dot faded to a third of the level
// given, taken a block at a time, pays for the gain's freedom in each.
double SequenceReader::FadedWhole(int from, int to) const {
    const std::size_t begin = TickAt(from);
    const std::size_t end = TickAt(to);
    if (2 * static_cast<std::size_t>(fadedSums_[end] - fadedSums_[begin]) <= end - begin) {
        return kNone;
    }
    // The filter smears each mark into the gaps beside it: a gain free to
    // be anything reads a smear as a mark faded. A dot faded whole stands
    // a gap from the marks beside it, those the key holds down included.
    const auto clear = static_cast<std::size_t>(kWholeFadeClearDots * dotCells_ * cellTicks_);
    if (keyedSums_[begin] != keyedSums_[begin > clear ? begin - clear : 0] ||
        keyedSums_[std::min(ticks_, end + clear)] != keyedSums_[end]) {
        return kNone;
    }
    const int pieces = std::max(1, static_cast<int>(std::lround((to - from) / (kWholeFadeDots * dotCells_))));
    double score = 0;
    for (int p = 0; p < pieces; ++p) {
        const std::size_t a = TickAt(from + (to - from) * p / pieces);
        const std::size_t b = TickAt(from + (to - from) * (p + 1) / pieces);
        const double energy = energySums_[b] - energySums_[a];
        score += std::norm(weightedSums_[b] - weightedSums_[a]) / (1 + energy) - std::log1p(energy) + std::log(kWholeFadedShare);
    }
    return score;
}

// The first tick of cell `cell` (or the end of the ticks).
std::size_t SequenceReader::TickAt(int cell) const {
    return std::min(static_cast<std::size_t>(cell) * static_cast<std::size_t>(cellTicks_), ticks_);
}

void SequenceReader::Forward(int cells) {
    const std::size_t count = nodes_.size();
    const auto all = static_cast<std::size_t>(cells) + 1;
    // Each cell's scores are written before they are read but those of
    // cell 0, the stretch's start, where nothing ends.
    markScore_.resize(2 * kRing * count, kNone);
    gapScore_.resize(2 * kRing * count, kNone);
    for (std::size_t n = 0; n < count; ++n) {
        markScore_[Slot(n, 0)] = markScore_[Slot(n, 0) - kRing] = kNone;
        gapScore_[Slot(n, 0)] = gapScore_[Slot(n, 0) - kRing] = kNone;
    }
    charScore_.assign(all, kNone);
    wordScore_.assign(all, kNone);
    endScore_.assign(all, kNone);
    endNode_.assign(all, 0);
    // Every length is written before it is read: no need to clear, nor to
    // shrink (a longer stretch would fill the room again).
    if (markBack_.size() < all * count) {
        markBack_.resize(all * count);
        gapBack_.resize(all * count);
    }
    charBack_.assign(all, Back{});
    wordBack_.assign(all, Back{});
    markAlive_.assign(count, -kRing);
    markNow_.assign(count, kNone);
    gapNow_.assign(count, kNone);
    gapAlive_.assign(count, -kRing);
    wordScore_[0] = 0; // the stretch begins in a gap
    const int longestMark = std::max(dot_.longest(), dash_.longest());
    markScores_.assign(static_cast<std::size_t>(longestMark) + 1, kNone);
    // A block is no longer than the mark it is of.
    longestBlock_ = longestMark;
    blocks_.assign(static_cast<std::size_t>(kRing) * static_cast<std::size_t>(longestBlock_ + 1), HeldBlock{});
    // Where the blocks of a mark of each length end, from its start.
    blockEnds_.clear();
    blockEndsFrom_.assign(static_cast<std::size_t>(longestMark) + 2, 0);
    for (int d = 1; d <= longestMark; ++d) {
        blockEndsFrom_[static_cast<std::size_t>(d)] = blockEnds_.size();
        const int blocks = std::max(1, (d + blockCells_ / 2) / blockCells_);
        for (int b = 1; b <= blocks; ++b) {
            blockEnds_.push_back(d * b / blocks);
        }
    }
    blockEndsFrom_[static_cast<std::size_t>(longestMark) + 1] = blockEnds_.size();
    // The lengths a dot or a dash may be laid at.
    const auto used = [&](int d) {
        return (d >= dot_.shortest && d <= dot_.longest()) || (d >= dash_.shortest && d <= dash_.longest());
    };
    for (int t = 1; t <= cells; ++t) {
        // Where a mark may be faded whole, the likelier of that and the
        // blocks (apart, so that other readings pay no branch a mark).
        if (fadesWhole_) {
            for (int d = 1; d <= std::min(longestMark, t); ++d) {
                if (used(d)) {
                    markScores_[static_cast<std::size_t>(d)] = std::max(MarkScore(t - d, t), FadedWhole(t - d, t));
                }
            }
        } else {
            for (int d = 1; d <= std::min(longestMark, t); ++d) {
                if (used(d)) {
                    markScores_[static_cast<std::size_t>(d)] = MarkScore(t - d, t);
                }
            }
        }
        const double best = std::max(EndMarks(t), EndGaps(t));
        EndCharacters(t);
        // Paths this far behind the best are not followed further.
        // (Without branches: which way each goes is as good as random. A
        // choice, or a mask the compiler can see through, was compiled to a
        // branch a node: the mask is hidden from it; and two nodes at a
        // time, the root's with them, never read.)
        const double within = best - kBeam;
        const dsp::lanes::TwoDoubles floor = {within, within};
        const dsp::lanes::TwoLongs here = {t, t};
        const auto keep = [&](const std::vector<double> &now, std::vector<int64_t> &alive, std::size_t n) {
            dsp::lanes::TwoDoubles scores;
            dsp::lanes::TwoLongs last;
            dsp::lanes::Load(now.data() + n, scores);
            dsp::lanes::Load(alive.data() + n, last);
            last = scores >= floor ? here : last;
            dsp::lanes::Store(last, alive.data() + n);
        };
        std::size_t n = 0;
        for (; n + 2 <= count; n += 2) {
            keep(markNow_, markAlive_, n);
            keep(gapNow_, gapAlive_, n);
        }
        for (; n < count; ++n) {
            markAlive_[n] += (t - markAlive_[n]) & Hidden(-static_cast<int64_t>(markNow_[n] >= within));
            gapAlive_[n] += (t - gapAlive_[n]) & Hidden(-static_cast<int64_t>(gapNow_[n] >= within));
        }
    }
}

// Marks ending at cell t, making each node from its parent; the best score.
// (What the loops read is taken into locals first: the back pointers'
// byte-wide stores could otherwise alias any of it, and every member would
// be read again per node.)
double SequenceReader::EndMarks(int t) {
    const std::size_t count = nodes_.size();
    const Node *nodes = nodes_.data();
    const double *gains = markScores_.data();
    const double *gapScores = gapScore_.data();
    const int64_t *gapAlive = gapAlive_.data();
    const double *charScores = charScore_.data();
    const double *wordScores = wordScore_.data();
    double *markScores = markScore_.data();
    double *markNow = markNow_.data();
    Back *backs = markBack_.data() + static_cast<std::size_t>(t) * count;
    const Lengths &dot = dot_;
    const Lengths &dash = dash_;
    const int dotReach = t - dot.longest();
    const int dashReach = t - dash.longest();
    double bestOfAll = kNone;
    double bestEnd = kNone;
    std::size_t bestEndNode = 0;
    const auto gain = [gains](int d) { return gains[d]; };
    for (std::size_t n = 1; n < count; ++n) {
        const Node &node = nodes[n];
        const Lengths &lengths = node.dash ? dash : dot;
        const auto parent = static_cast<std::size_t>(node.parent);
        double best = kNone;
        int bestLength = 0;
        if (parent == 0) {
            const auto start = [&](int d) { return std::max(charScores[t - d], wordScores[t - d]); };
            std::tie(best, bestLength) = BestLength(lengths, t, start, gain);
        } else if (gapAlive[parent] >= (node.dash ? dashReach : dotReach)) {
            const double *gaps = gapScores + Slot(parent, t);
            const auto afterGap = [gaps](int d) { return gaps[-d]; };
            std::tie(best, bestLength) = BestLength(lengths, t, afterGap, gain);
        }
        markScores[Slot(n, t)] = best;
        markScores[Slot(n, t) - kRing] = best;
        markNow[n] = best;
        backs[n].length = static_cast<uint8_t>(bestLength);
        bestOfAll = std::max(bestOfAll, best);
        if (node.spells && best - node.cost > bestEnd) {
            bestEnd = best - node.cost;
            bestEndNode = n;
        }
    }
    // The best character to end here, for the gaps after it (what every
    // character costs here besides its node's taken once).
    endScore_[static_cast<std::size_t>(t)] = bestEnd - extraCost_;
    endNode_[static_cast<std::size_t>(t)] = static_cast<uint16_t>(bestEndNode);
    return bestOfAll;
}

// Gaps within characters ending at cell t, after each node; the best score.
double SequenceReader::EndGaps(int t) {
    const std::size_t count = nodes_.size();
    const Node *nodes = nodes_.data();
    const int64_t *markAlive = markAlive_.data();
    const double *markScores = markScore_.data();
    double *gapScores = gapScore_.data();
    double *gapNow = gapNow_.data();
    Back *backs = gapBack_.data() + static_cast<std::size_t>(t) * count;
    const Lengths &gap = gap_;
    const int reach = t - gap.longest();
    double bestOfAll = kNone;
    const auto nothing = [](int) { return 0.0; }; // a gap scores nothing of its own
    for (std::size_t n = 1; n < count; ++n) {
        double best = kNone;
        int bestLength = 0;
        if (nodes[n].grows && markAlive[n] >= reach) {
            const double *marks = markScores + Slot(n, t);
            const auto afterMark = [marks](int d) { return marks[-d]; };
            std::tie(best, bestLength) = BestLength(gap, t, afterMark, nothing);
        }
        gapScores[Slot(n, t)] = best;
        gapScores[Slot(n, t) - kRing] = best;
        gapNow[n] = best;
        backs[n].length = static_cast<uint8_t>(bestLength);
        bestOfAll = std::max(bestOfAll, best);
    }
    return bestOfAll;
}

// A gap between characters, or the first cells of one between words, ends
// at cell t after the best character to end where it began; or a word gap
// goes on.
void SequenceReader::EndCharacters(int t) {
    const auto here = static_cast<std::size_t>(t);
    const auto afterCharacter = [&](int d) { return endScore_[static_cast<std::size_t>(t - d)]; };
    const auto [bestChar, length] = BestLength(charGap_, t, afterCharacter, [](int) { return 0.0; });
    const Back charBack{static_cast<uint8_t>(length), length > 0 ? endNode_[static_cast<std::size_t>(t - length)] : uint16_t{0}};
    double bestWord = wordScore_[here - 1];
    Back wordBack{0, kGoesOn};
    if (t >= wordFrom_) {
        const auto s = static_cast<std::size_t>(t - wordFrom_);
        if (endScore_[s] > bestWord) {
            bestWord = endScore_[s];
            wordBack = {static_cast<uint8_t>(wordFrom_), endNode_[s]};
        }
    }
    charScore_[here] = bestChar;
    charBack_[here] = charBack;
    wordScore_[here] = bestWord;
    wordBack_[here] = wordBack;
}

void SequenceReader::CountStray(int cells, double sender) {
    const double stray = std::log(cells / sender);
    strays_ += stray * stray;
    ++strayCount_;
}

void SequenceReader::TraceBack(int cells) {
    strays_ = 0;
    strayCount_ = 0;
    const std::size_t count = nodes_.size();
    enum class State { kWord, kChar, kMark, kGap };
    // Where the best reading ends: in a gap between words or characters, or
    // in a shorter gap after the last character, cut by the stretch's end.
    State state = State::kWord;
    int t = cells;
    std::size_t n = 0;
    double best = wordScore_[static_cast<std::size_t>(cells)];
    if (charScore_[static_cast<std::size_t>(cells)] > best) {
        best = charScore_[static_cast<std::size_t>(cells)];
        state = State::kChar;
    }
    // A character ending the stretch pays what every character costs here
    // besides its node's: the bar for one is raised by it, once.
    double bar = best + extraCost_;
    for (int end = std::max(0, cells - wordFrom_ + 1); end <= cells; ++end) {
        if (cells - end >= kRing) {
            continue; // out of the ring's reach
        }
        for (std::size_t m = 1; m < count; ++m) {
            if (!nodes_[m].spells) {
                continue;
            }
            const double score = markScore_[Slot(m, end)] - nodes_[m].cost;
            if (score > bar) {
                bar = score;
                state = State::kMark;
                t = end;
                n = m;
            }
        }
    }
    if (state == State::kMark) {
        best = bar - extraCost_;
    }
    score_ = best;
    if (best == kNone) {
        return;
    }
    if (state == State::kMark) {
        read_.push_back({nodes_[n].pattern, 0, t});
    }
    // The scores of cells gone from the ring are not needed: the back
    // pointers say which way the best reading came.
    const auto startAt = [&](int cell) {
        return charScore_[static_cast<std::size_t>(cell)] > wordScore_[static_cast<std::size_t>(cell)] ? State::kChar : State::kWord;
    };
    while (t > 0) {
        switch (state) {
        case State::kWord:
        case State::kChar: {
            const Back back = state == State::kWord ? wordBack_[static_cast<std::size_t>(t)] : charBack_[static_cast<std::size_t>(t)];
            if (back.node == kGoesOn) {
                --t;
                break;
            }
            if (back.length == 0) {
                return; // not reached: nothing to read
            }
            t -= back.length;
            n = back.node;
            read_.push_back({nodes_[n].pattern, 0, t});
            state = State::kMark;
            break;
        }
        case State::kMark: {
            const int length = markBack_[static_cast<std::size_t>(t) * count + n].length;
            CountStray(length, nodes_[n].dash ? dashCells_ : dotCells_);
            t -= length;
            const int parent = nodes_[n].parent;
            if (parent == 0) {
                state = startAt(t);
                read_.back().start = t;
                read_.back().afterWordGap = state == State::kWord;
            } else {
                n = static_cast<std::size_t>(parent);
                state = State::kGap;
            }
            break;
        }
        case State::kGap: {
            const int length = gapBack_[static_cast<std::size_t>(t) * count + n].length;
            CountStray(length, gapCells_);
            t -= length;
            state = State::kMark;
            break;
        }
        }
    }
    std::reverse(read_.begin(), read_.end());
}

} // namespace tolvane::decode
