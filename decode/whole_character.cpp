#include "whole_character.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::decode {
namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
// Cells per dot: the resolution the patterns are laid at.
constexpr double kCellsPerDot = 4;
// How far an element may run from the sender's length, and what straying
// costs: per tick of the element's own length, times the square of the log
// of the ratio.
constexpr double kShortestElement = 0.5;
constexpr double kLongestElement = 1.7;
constexpr double kStrayCost = 1.5;
// A whole pattern this much shorter or longer than the span is not tried.
constexpr double kShortestPattern = 0.6;
constexpr double kLongestPattern = 1.6;
// Two characters are read where one was heard only if they fit better by
// this much (in dots of full agreement); likewise a pattern of seven or
// more elements, rare in traffic, only if it fits better.
constexpr double kSplitCostDots = 2.0;
constexpr double kRareCostDots = 1.0;
constexpr int kRareElements = 7;
// How far inside the span a pattern may start or end.
constexpr double kEdgeDots = 1.0;

} // namespace

WholeReading WholeCharacterReader::Read(const std::vector<float> &margins, const SenderTiming &timing,
                                        const std::vector<std::pair<int, int>> &marks) {
    cellTicks_ = std::max(1, static_cast<int>(std::lround(timing.dot / kCellsPerDot)));
    const std::size_t cells = (margins.size() + static_cast<std::size_t>(cellTicks_) - 1) / static_cast<std::size_t>(cellTicks_);
    sums_.assign(cells + 1, 0.0);
    for (std::size_t t = 0; t < margins.size(); ++t) {
        sums_[t / static_cast<std::size_t>(cellTicks_) + 1] += std::clamp(margins[t], -1.0f, 1.0f);
    }
    for (std::size_t c = 0; c < cells; ++c) {
        sums_[c + 1] += sums_[c];
    }
    dot_ = MakeElement(timing.dot);
    dash_ = MakeElement(timing.dash);
    gap_ = MakeElement(timing.gap);
    const int end = static_cast<int>(cells);
    const Fit whole = Best(0, end, timing);
    WholeReading reading{whole.pattern, 0, whole.score};
    double best = whole.pattern != 0 ? whole.score : kNone;
    const double splitCost = kSplitCostDots * timing.dot;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        const int gapFrom = marks[i].second / cellTicks_;
        const int gapTo = (marks[i + 1].first + cellTicks_ - 1) / cellTicks_;
        if (gapFrom <= 0 || gapTo >= end || gapFrom >= gapTo) {
            continue;
        }
        const Fit left = Best(0, gapFrom, timing);
        const Fit right = Best(gapTo, end, timing);
        if (left.pattern == 0 || right.pattern == 0) {
            continue;
        }
        const double gap = -(sums_[static_cast<std::size_t>(gapTo)] - sums_[static_cast<std::size_t>(gapFrom)]);
        const double score = left.score + gap + right.score - splitCost;
        if (score > best) {
            best = score;
            reading = {left.pattern, right.pattern, score};
        }
    }
    return reading;
}

// The lengths an element of `ticks` may be laid at, and what each costs:
// straying from its length, per tick of it, times the square of the log of
// the ratio.
WholeCharacterReader::Element WholeCharacterReader::MakeElement(double ticks) const {
    const double length = ticks / cellTicks_;
    Element element;
    element.shortest = std::max(1, static_cast<int>(std::floor(kShortestElement * length)));
    const int longest = std::max(element.shortest, static_cast<int>(std::ceil(kLongestElement * length)));
    for (int d = element.shortest; d <= longest; ++d) {
        const double stray = std::log(d / length);
        element.costs.push_back(kStrayCost * ticks * stray * stray);
    }
    return element;
}

WholeCharacterReader::Fit WholeCharacterReader::Best(int from, int to, const SenderTiming &timing) {
    Fit best{0, kNone};
    for (const morse::PackedPattern pattern : morse::AllPatterns()) {
        const double score = Score(pattern, from, to, timing);
        if (score > best.score) {
            best = {pattern, score};
        }
    }
    return best;
}

// The best agreement of the pattern with the cells [from, to): each
// element's cells counted for it (marks) or against it (gaps), less what
// the lengths stray from the sender's.
double WholeCharacterReader::Score(morse::PackedPattern pattern, int from, int to, const SenderTiming &timing) {
    const int elements = morse::ElementCount(pattern);
    double nominal = (elements - 1) * timing.gap;
    for (int i = 0; i < elements; ++i) {
        nominal += morse::IsDash(pattern, i) ? timing.dash : timing.dot;
    }
    const int cells = to - from;
    nominal /= cellTicks_;
    if (cells < kShortestPattern * nominal || cells > kLongestPattern * nominal) {
        return kNone;
    }
    // previous_[c]: the best score with the elements so far ending at cell
    // from + c. The first may start, and the last end, up to a dot inside
    // the span: the hard reading may have taken a burst of noise beside the
    // character for one of its marks.
    const int edge = std::min(cells, static_cast<int>(std::lround(kEdgeDots * timing.dot / cellTicks_)));
    const auto space = [&](int a, int b) {
        return -(sums_[static_cast<std::size_t>(from + b)] - sums_[static_cast<std::size_t>(from + a)]);
    };
    previous_.assign(static_cast<std::size_t>(cells) + 1, kNone);
    for (int c = 0; c <= edge; ++c) {
        previous_[static_cast<std::size_t>(c)] = space(0, c);
    }
    const int segments = 2 * elements - 1;
    const auto elementOf = [&](int segment) -> const Element & {
        return segment % 2 != 0 ? gap_ : morse::IsDash(pattern, segment / 2) ? dash_ : dot_;
    };
    // The least the segments after each still need, so that ends that
    // leave them too little room are not tried.
    needed_.assign(static_cast<std::size_t>(segments) + 1, 0);
    for (int segment = segments - 1; segment >= 0; --segment) {
        needed_[static_cast<std::size_t>(segment)] = needed_[static_cast<std::size_t>(segment) + 1] + elementOf(segment).shortest;
    }
    int reach = edge; // the furthest cell the segments so far can end at
    for (int segment = 0; segment < segments; ++segment) {
        const Element &element = elementOf(segment);
        const int longest = element.shortest + static_cast<int>(element.costs.size()) - 1;
        const double sign = segment % 2 == 0 ? 1.0 : -1.0;
        current_.assign(static_cast<std::size_t>(cells) + 1, kNone);
        const int last = std::min(reach + longest, cells - needed_[static_cast<std::size_t>(segment) + 1]);
        for (int e = element.shortest; e <= last; ++e) {
            const double endSum = sums_[static_cast<std::size_t>(from + e)];
            double bestHere = kNone;
            for (int d = element.shortest; d <= longest && d <= e; ++d) {
                const double before = previous_[static_cast<std::size_t>(e - d)];
                const double sum = endSum - sums_[static_cast<std::size_t>(from + e - d)];
                // kNone stays kNone: nothing finite is added to it.
                bestHere = std::max(bestHere, before + sign * sum - element.costs[static_cast<std::size_t>(d - element.shortest)]);
            }
            current_[static_cast<std::size_t>(e)] = bestHere;
        }
        reach = last;
        previous_.swap(current_);
    }
    double score = kNone;
    for (int c = cells - edge; c <= cells; ++c) {
        score = std::max(score, previous_[static_cast<std::size_t>(c)] + space(c, cells));
    }
    return elements >= kRareElements ? score - kRareCostDots * timing.dot : score;
}

} // namespace tolvane::decode
