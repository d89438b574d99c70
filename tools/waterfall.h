// SPDX-License-Identifier: MIT
// The band as a picture: its spectrogram over time (frequency across, time
// down, a frequency scale on top and a time scale on the left), each
// signal's trace labelled with its callsign (or first word) and speed, as
// skimmer waterfalls show it. Written as a PNG, whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <complex>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fft.h"
#include "output_file.h"
#include "ring.h"

namespace tolvane::cli {

// Where things are in the picture.
struct WaterfallLayout {
    int left = 0;            // the time scale's width: the spectrogram starts here
    int top = 0;             // the frequency scale's height
    int columns = 0;         // the spectrogram's width: one FFT bin each
    int rows = 0;            // its height so far
    double firstHz = 0;      // the frequency of the first column
    double hzPerColumn = 0;
    double secondsPerRow = 0;

    int width() const { return left + columns; }
    int height() const { return top + rows; }
    // The picture's column of `hz` and row of `seconds` into the input.
    int X(double hz) const;
    int Y(double seconds) const;
};

// A signal's label as placed: its text's top left corner.
struct WaterfallLabel {
    int x = 0;
    int y = 0;
    int traceX = 0; // the column of the signal's frequency
    std::string text;
};

class Waterfall {
  public:
    // A band of `lowHz` to `highHz` of mono samples at `sampleRate`.
    Waterfall(int32_t sampleRate, float lowHz, float highHz);
    // A software-defined radio's band: `sampleRate` I/Q pairs a second
    // around `centerHz`, all of it across, the scale in kHz.
    Waterfall(int32_t sampleRate, double centerHz);
    ~Waterfall();
    Waterfall(const Waterfall &) = delete;
    Waterfall &operator=(const Waterfall &) = delete;

    // More of the input, in blocks of any size: mono samples, or for an
    // I/Q band `count` pairs (I, Q, I, Q, ...).
    void Feed(const float *samples, std::size_t count);
    void FeedIq(const float *pairs, std::size_t count);
    // Signal `id` is heard at `hz` and `wpm`, now (after what was fed),
    // and `text` is more of what it read.
    void Heard(int32_t id, double hz, double wpm, std::string_view text);

    WaterfallLayout Layout() const;
    // The labels, each beside its signal's trace where it was first heard,
    // moved down where they would cover one another.
    std::vector<WaterfallLabel> Labels() const;
    // The picture as PNG into `file`, opened and not yet committed (so a
    // folder that takes no file is found before the input is read): the
    // file committed, or false with `error` set and the file abandoned.
    bool Write(formats::OutputFile &file, std::string &error) const;

  private:
    struct Signal {
        double hz = 0;
        double wpm = 0;
        double since = 0; // seconds into the input when first heard
        std::string text; // the start of what it read
    };
    struct IqFft; // the complex transform of an I/Q band
    void Frame();
    void FrameIq();
    void AddFrame(const float *bandPower);
    void PushRow();

    int32_t rate_;
    std::size_t window_; // samples a frame
    std::size_t hop_;    // samples from one frame to the next
    std::size_t firstBin_ = 0;
    WaterfallLayout layout_;
    dsp::RealFft fft_;
    std::vector<float> taper_;   // the window's shape
    dsp::Ring<float> recent_;    // the last window_ samples
    std::size_t sinceFrame_ = 0; // samples since the last frame
    std::vector<float> frame_;   // windowed and padded
    std::vector<float> power_;
    std::vector<float> sum_;     // frames summed into the row being made
    std::size_t summed_ = 0;
    std::size_t framesPerRow_ = 1;
    std::vector<float> rows_;    // the power of each row, rows_ * columns
    uint64_t fed_ = 0;
    std::map<int32_t, Signal> signals_;
    std::unique_ptr<IqFft> iq_;
    dsp::Ring<std::complex<float>> recentIq_;
};

} // namespace tolvane::cli
