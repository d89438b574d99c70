// SPDX-License-Identifier: MIT
// Blanks static crashes before the narrow filter, where an impulse is still
// short: after the filter the same impulse rings for the filter's length
// and looks like a mark. The audio is judged in windows of 2 ms: a window
// whose peak stands far above the running level of the audio, and whose
// samples are broadband (a short linear predictor cannot foretell them, as
// it can a tone's), starts a blank; the blank goes on while the power
// stays well above that level, and never longer than a crash lasts. A
// tone standing out of silence (a strong signal with no noise at all) is
// foretold, its peak a sine's, never blanked, and sets the level at once.
//
// A blank is filled with the tone heard on either side of it: the
// strongest sine of the 40 ms before (its frequency from a spectrum, its
// amplitude and phase fitted) runs on forward, that of the 40 ms after
// (once the crash's tail has died down) runs back, and the fill fades from
// the one to the other. A mark under a crash
// keeps its length, a mark that starts or ends under it changes halfway
// through, and where neither side holds a sine standing out of the noise
// the blank is silent. Audio with no crash comes out as it goes in, a
// window at a time; a blank is held back until the 40 ms after it are in.
//
// The crash's tail after a blank comes out as it came: through a narrow
// filter a tail a few times the noise hides little of a mark. How much
// noise it adds is said with the stretches filled (TakeFilled), against a
// noise floor that follows the quietest windows.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fft.h"

namespace tolvane::dsp {

struct NoiseBlankerSettings {
    double sampleRate = 8000;
};

class NoiseBlanker {
  public:
    explicit NoiseBlanker(const NoiseBlankerSettings &settings = {});

    const NoiseBlankerSettings &settings() const { return settings_; }
    // The samples of `input`, crashes blanked and filled: `output` holds
    // what can be given out (up to the last whole window, or to a blank
    // that waits for the seconds after it).
    void Process(const float *input, std::size_t count, std::vector<float> &output);
    // Process for a caller that can take the samples where they lie: where
    // the whole block comes out as it went in (no crash in it, nothing held
    // back), `input` itself is handed back and `output` left empty;
    // otherwise output.data(). `given`: how many samples that holds.
    const float *Pass(const float *input, std::size_t count, std::vector<float> &output, std::size_t &given);
    // What is still held, judged as it is; then as after Reset, but for
    // the counts of samples blanked and given out, and the filled
    // stretches not yet taken.
    void Flush(std::vector<float> &output);
    void Reset();

    // Samples blanked since the start.
    int64_t blanked() const { return blanked_; }
    // The stretches filled since the last call, oldest first, as
    // [begin, end) counted in samples given out since the start (or
    // Reset): what was keyed there is not known, only guessed from either
    // side (`heard` 0). After each, the windows of the crash's tail given
    // out as they came but louder than the audio before the crash follow
    // as stretches of their own, one a window: what was keyed there is
    // heard through more noise, `heard` the share of it that is the noise
    // floor (against the crash's, the power the window rose by).
    // A stretch filled keeps what was taken out of it: `crash`, the samples
    // as they came less the fill, and `through`, a window at a time (of
    // windowLength() samples, the last perhaps short), the share of each
    // window's noise that is the floor. Through so much noise what was
    // keyed there is still heard a little: a caller that weighs what it
    // hears by its noise can add the crash back and weigh it so.
    struct Span {
        int64_t begin = 0;
        int64_t end = 0;
        double heard = 0;
        std::vector<float> crash;
        std::vector<float> through;
        bool operator==(const Span &other) const {
            return begin == other.begin && end == other.end && heard == other.heard && crash == other.crash &&
                   through == other.through;
        }
    };
    void TakeFilled(std::vector<Span> &spans);
    // The audio's running level (RMS) crashes are judged against.
    double level() const;
    // The samples a crash is judged by at a time.
    std::size_t windowLength() const { return windowLength_; }

  private:
    struct Window {
        std::vector<float> samples;
        bool blank;
        double meanSquare; // of the samples as they came
    };
    // A sine: its value (complex, the real part heard) at a sample, and its
    // turn per sample.
    struct Sine {
        std::complex<double> at{0, 0};
        std::complex<double> turn{1, 0};
    };

    void Judge(const float *window, std::size_t count, std::vector<float> &output);
    // Inlined into the loop over clean windows, where a call cost a tenth
    // of a decode's blanking.
    [[gnu::always_inline]] inline bool Assess(const float *window, std::size_t count, double &meanSquare);
    bool Broadband(const float *window, std::size_t count) const;
    Sine FitSine(const std::vector<float> &samples);
    void Release(bool ending, std::vector<float> &output);
    void FillBlank(std::size_t windows, std::size_t skip, std::size_t clean, const std::vector<float> &output);
    void GiveOut(const float *samples, std::size_t count, std::vector<float> &output);
    void Run(const float *input, std::size_t count, std::size_t from, std::vector<float> &output);
    void Remember(const float *given, std::size_t count);

    NoiseBlankerSettings settings_;
    std::size_t windowLength_;
    std::size_t longestBlank_; // windows
    std::size_t fitWindows_;   // windows after a blank its fill waits for
    double follow_;            // of the level, per window
    std::vector<float> filling_; // the window coming in
    std::deque<Window> queue_;   // judged, not yet given out
    double meanSquare_ = 0; // the level, squared
    double floor_ = 0;      // the noise floor (mean square of the quietest windows)
    bool leveled_ = false;  // set by a window yet
    std::size_t blanking_ = 0; // windows blanked in a row; 0: not blanking
    int64_t blanked_ = 0;
    int64_t givenOut_ = 0;     // samples given out since the start
    std::vector<Span> filled_; // not yet taken
    // The last samples given out before this call's, oldest first (for
    // the sine before a blank).
    std::vector<float> past_;
    RealFft fft_;
    std::vector<float> frame_;
    std::vector<float> power_;
    std::vector<float> segment_;
};

} // namespace tolvane::dsp
