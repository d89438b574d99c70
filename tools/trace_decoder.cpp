#include "trace_decoder.h"

#include <algorithm>
#include <vector>

namespace tolvane::decode {
namespace {

// A flipped decision at the edge of an element only changes a run by one;
// a run this short is a flip in the middle of one. At 60 wpm a dit is
// still 16 blocks.
constexpr std::size_t kNoiseRun = 2;

struct Run {
    bool keyed;
    std::size_t length;
};

std::vector<Run> RunsOf(std::string_view decisions) {
    std::vector<Run> runs;
    for (const char d : decisions) {
        const bool keyed = d == '1';
        if (!runs.empty() && runs.back().keyed == keyed) {
            ++runs.back().length;
        } else {
            runs.push_back({keyed, 1});
        }
    }
    return runs;
}

// Folds runs of noise into their neighbours, so "1111011111" is one mark.
std::vector<Run> WithoutNoise(const std::vector<Run> &runs) {
    std::vector<Run> clean;
    for (const Run &run : runs) {
        const bool noise = run.length <= kNoiseRun && !clean.empty();
        const bool keyed = noise ? clean.back().keyed : run.keyed;
        if (!clean.empty() && clean.back().keyed == keyed) {
            clean.back().length += run.length;
        } else {
            clean.push_back({keyed, run.length});
        }
    }
    return clean;
}

// The length of one dit in blocks: the shortest group of runs. Dots and the
// gaps between the elements of a character are one dit long, and all but a
// lone "t" text has some.
double DitLength(const std::vector<Run> &runs) {
    std::vector<std::size_t> lengths;
    for (const Run &run : runs) {
        lengths.push_back(run.length);
    }
    std::sort(lengths.begin(), lengths.end());
    const double low = static_cast<double>(lengths[lengths.size() / 10]);
    double sum = 0;
    int count = 0;
    for (const std::size_t length : lengths) {
        if (static_cast<double>(length) <= 2 * low) {
            sum += static_cast<double>(length);
            ++count;
        }
    }
    return sum / count;
}

char Letter(const std::string &pattern) {
    static const char *const kPatterns[] = {
        ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",
        ".---",  "-.-",   ".-..",  "--",    "-.",    "---",   ".--.",  "--.-",  ".-.",
        "...",   "-",     "..-",   "...-",  ".--",   "-..-",  "-.--",  "--..",  "-----",
        ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----."};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < sizeof kPatterns / sizeof kPatterns[0]; ++i) {
        if (pattern == kPatterns[i]) {
            return kLetters[i];
        }
    }
    return '?';
}

} // namespace

std::string DecodeDecisions(std::string_view decisions) {
    std::vector<Run> runs = WithoutNoise(RunsOf(decisions));
    const auto isEdge = [](const Run &run) { return !run.keyed || run.length <= kNoiseRun; };
    while (!runs.empty() && isEdge(runs.front())) {
        runs.erase(runs.begin());
    }
    while (!runs.empty() && isEdge(runs.back())) {
        runs.pop_back();
    }
    if (runs.empty()) {
        return "";
    }
    const double dit = DitLength(runs);
    std::string text;
    std::string pattern;
    for (const Run &run : runs) {
        const double dits = static_cast<double>(run.length) / dit;
        if (run.keyed) {
            pattern += dits < 2 ? '.' : '-';
            continue;
        }
        if (dits >= 2) { // past an element gap: the character is complete
            text += Letter(pattern);
            pattern.clear();
        }
        if (dits >= 4) { // past a character gap (this system spaces words by 5)
            text += ' ';
        }
    }
    return text + Letter(pattern);
}

} // namespace tolvane::decode
