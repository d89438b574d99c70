// SPDX-License-Identifier: MIT
// What a host reads of a skimmer, whether it hears audio (Skimmer) or a
// software-defined radio's I/Q band (IqSkimmer): the signals with their
// text, and the spots.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane::decode {

struct SkimmedSignal;
struct SkimmedSpot;

class BandSkimmer {
  public:
    virtual ~BandSkimmer() = default;
    // The end of the input: every signal's last characters, all let go.
    virtual void Flush() = 0;
    // The signals, with their text so far; the caller takes text by
    // clearing it. Tones are audio tones, or for I/Q Hz from the centre.
    virtual std::size_t size() const = 0;
    virtual SkimmedSignal &signal(std::size_t index) = 0;
    // The spots not yet taken, oldest first; the caller takes them by erasing.
    virtual std::vector<SkimmedSpot> &spots() = 0;
};

} // namespace tolvane::decode
