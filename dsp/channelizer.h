// SPDX-License-Identifier: MIT
// Splits a wide complex (I/Q) band into narrow channels, each given out as
// real audio at a low rate with the channel's middle at a chosen audio
// tone: a band of a software-defined radio made into many receivers' SSB
// audio at once. One large FFT per block of input (overlap-save) and, per
// channel, the bins around its middle, tapered, and a small inverse FFT:
// the work grows with the band, not with band times channels.
//
// Process does both halves on the caller's thread. A caller that hears the
// channels on several threads calls Analyse (the large FFTs, once) and then
// Synthesise for each channel, on any thread: Synthesise only reads what
// Analyse made, so channels may be synthesised at once, each call with a
// scratch of its own.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane::dsp {

struct ChannelizerSettings {
    double sampleRate = 192000;  // complex samples per second
    std::size_t decimation = 24; // each channel's rate is sampleRate / decimation
    // Each channel's middle, in Hz from the band's centre (negative below).
    // Rounded to the large FFT's bins: see ChannelHz.
    std::vector<double> channelsHz = {0};
    double passHz = 1800;       // each side of a channel's middle, passed whole
    double transitionHz = 200;  // then tapered to nothing over this much
    double audioHz = 2000;      // where a channel's middle lands in its audio
};

class Channelizer {
  public:
    // A channel's synthesis works in these; one per thread.
    struct Scratch {
        std::vector<std::complex<float>> bins;
        std::vector<std::complex<float>> channel;
    };

    // Throws std::invalid_argument for settings that cannot work: no
    // channels, a decimation of 0, a channel wider than its audio.
    explicit Channelizer(const ChannelizerSettings &settings);
    ~Channelizer();
    Channelizer(const Channelizer &) = delete;
    Channelizer &operator=(const Channelizer &) = delete;

    const ChannelizerSettings &settings() const { return settings_; }
    // The rate of each channel's audio.
    double channelRate() const { return settings_.sampleRate / static_cast<double>(settings_.decimation); }
    // Where channel `index` really is (its bin), in Hz from the band's centre.
    double ChannelHz(std::size_t index) const;
    // Complex samples in per block: each block gives each channel
    // hop() / decimation frames of audio.
    std::size_t hop() const { return hop_; }

    // `count` complex samples in (I, Q pairs); `output` gets the audio of
    // every channel for the input this block completes, frame by frame:
    // channels() values per frame, channel 0 first.
    void Process(const std::complex<float> *input, std::size_t count, std::vector<float> &output);
    // The first half of Process: the spectra of the blocks `count` samples
    // complete, held until the next Analyse (or Process, or Reset).
    void Analyse(const std::complex<float> *input, std::size_t count);
    // Analyse in steps, for a caller that shares the large FFTs out too:
    // Take holds the frames of the blocks `count` samples complete and
    // gives their number; then Quarter(block, q) for each block and each q
    // below kQuarters, in any order or at once; then Join(block, q) for
    // each, likewise. The spectra are those Analyse makes, to the bit (and
    // kissfft's of the whole frame but for float rounding).
    static constexpr std::size_t kQuarters = 4;
    std::size_t Take(const std::complex<float> *input, std::size_t count);
    void Quarter(std::size_t block, std::size_t quarter);
    void Join(std::size_t block, std::size_t quarter);
    // Frames of each channel's audio the last Analyse completed.
    std::size_t frames() const;
    // The second half: channel `index`'s audio of those blocks, frames()
    // values into `audio`. The same values Process gives that channel.
    void Synthesise(std::size_t index, Scratch &scratch, float *audio) const;
    void Reset();
    std::size_t channels() const { return bins_.size(); }

  private:
    struct Fft;

    ChannelizerSettings settings_;
    std::size_t size_; // the large FFT: decimation x the channels' FFT
    std::size_t hop_;  // decimation x the frames kept of each channel's FFT
    std::vector<long> bins_;
    std::vector<float> taper_; // the channels' FFT's weights, from the lowest bin up
    std::vector<std::complex<float>> turns_; // e^(j 2 pi r / the channels' FFT)
    // The large FFT's first stage by hand, as kissfft does it (radix 4 over
    // four FFTs of a quarter), so that the quarters may run at once.
    std::unique_ptr<Fft> quarter_;
    std::vector<std::complex<float>> twiddles_; // e^(-j 2 pi k / size_)
    std::vector<std::complex<float>> frames_;   // the blocks' frames, then their quarters' spectra
    std::unique_ptr<Fft> narrow_;
    std::vector<std::complex<float>> frame_; // the last size_ samples
    std::size_t filled_ = 0;                 // of the newest hop
    // The last Analyse's blocks: their spectra, size_ values each, and the
    // lift to the audio tone at each frame kept, scaled.
    std::vector<std::complex<float>> spectra_;
    std::vector<std::complex<float>> lifts_;
    std::size_t made_ = 0;      // blocks in them
    uint64_t firstBlock_ = 0;   // the number of the first of them, from the start
    uint64_t blocks_ = 0;       // blocks made since the start
    Scratch own_;               // Process's
};

} // namespace tolvane::dsp
