// SPDX-License-Identifier: MIT
// How far the level of the marks swings from one mark to the next: the
// mean, over the last ten marks or so, of the size of the log of the ratio
// of a mark's level to that of the last mark of its kind (a dot's to the
// last dot's, a dash's to the last dash's). A steady signal swings little
// even in noise (the detector's level is a mean over a few dits); slow
// fading (QSB) a little more; Rayleigh fading (flutter, a mean power that
// fades 20 dB and more several times a second) several times that, and a
// mark there may have faded to nothing while the key was down.
#pragma once

namespace tolvane::decode {

class MarkSwing {
  public:
    // One decision: the key, and the level a mark would have there.
    void Step(bool keyDown, double markLevel);
    void Reset() { *this = MarkSwing(); }
    double swing() const { return swing_; }
    // Swinging as only fast fading swings, for the last few marks.
    bool Flutters() const;
    // Swinging so at the last mark, however few marks there have been, or
    // too few marks yet to tell.
    bool Swings() const;

  private:
    double levelSum_ = 0; // of the mark in hand
    int length_ = 0;      // its decisions so far
    // The last mark of each kind (dots and dashes, as their lengths tell
    // them apart): its length in decisions, its mean level, and which
    // mark it was.
    struct Kept {
        int length = 0;
        double level = 0;
        long at = 0;
    };
    Kept kept_[2];
    long marks_ = 0;
    double swing_ = 0;
    int swings_ = 0; // marks that swung from one before
    int above_ = 0;  // of them, the last in a row that left the swing above kFlutters
};

} // namespace tolvane::decode
