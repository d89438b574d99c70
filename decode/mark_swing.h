// SPDX-License-Identifier: MIT
// How far the level of the marks swings from one mark to the next: the
// mean, over the last ten marks or so, of how far the log of a mark's
// level lies from the line through the marks of its kind either side of
// it (a dot against the dots before and after it, a dash against the
// dashes), drawn in time. A steady signal swings little even in noise (the
// detector's level is a mean over a few dits). Slow fading (QSB) moves the
// level as far from mark to mark as Rayleigh fading does, 20 dB in a few
// seconds, but smoothly: its marks lie close to that line. Rayleigh fading
// (flutter, a mean power that fades 20 dB and more several times a second)
// jumps off it, and a mark there may have faded to nothing while the key
// was down.
#pragma once

namespace tolvane::decode {

class MarkSwing {
  public:
    // `rate`: decisions per second (the decoder's baseband values).
    explicit MarkSwing(double rate) : rate_(rate) {}
    // One decision: the key, and the level a mark would have there.
    void Step(bool keyDown, double markLevel);
    void Reset() { *this = MarkSwing(rate_); }
    // Keeps the swing and forgets the marks it was measured on, for marks
    // heard afresh from another start.
    void ForgetMarks() {
        levelSum_ = 0;
        length_ = 0;
        for (Kind &kind : kinds_) {
            kind = Kind();
        }
    }
    double swing() const { return swing_; }
    // Swinging as only fast fading swings, for the last few marks.
    bool Flutters() const;
    // Swinging so at the last mark, however few marks there have been, or
    // too few marks yet to tell.
    bool Swings() const;

  private:
    double rate_;
    double levelSum_ = 0; // of the mark in hand
    int length_ = 0;      // its decisions so far
    long decisions_ = 0;  // since the start, the clock of the marks
    // The last two marks of each kind (dots and dashes, as their lengths
    // tell them apart), [1] the later: length in decisions, the log of the
    // mean level, the decision at its middle, and which mark it was.
    struct Kept {
        int length = 0;
        double logLevel = 0;
        double middle = 0;
        long at = 0;
    };
    struct Kind {
        Kept kept[2];
        int count = 0; // of the two, how many are kept
    };
    Kind kinds_[2];
    long marks_ = 0;
    double swing_ = 0;
    int swings_ = 0; // marks that swung from one before
    int above_ = 0;  // of them, the last in a row that left the swing above kFlutters
};

} // namespace tolvane::decode
