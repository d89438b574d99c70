// SPDX-License-Identifier: MIT
// Splits a wide complex (I/Q) band into narrow channels, each given out as
// real audio at a low rate with the channel's middle at a chosen audio
// tone: a band of a software-defined radio made into many receivers' SSB
// audio at once. One large FFT per half block of input (overlap-save, 50 %)
// and, per channel, the bins around its middle, tapered, and a small
// inverse FFT: the work grows with the band, not with band times channels.
#pragma once

#include <complex>
#include <cstddef>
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

    // `count` complex samples in (I, Q pairs); `output` gets the audio of
    // every channel for the input this block completes, frame by frame:
    // channels() values per frame, channel 0 first.
    void Process(const std::complex<float> *input, std::size_t count, std::vector<float> &output);
    void Reset();
    std::size_t channels() const { return bins_.size(); }

  private:
    struct Fft;
    void Transform(std::vector<float> &output);

    ChannelizerSettings settings_;
    std::size_t size_;   // the large FFT: decimation x kChannelFft
    std::vector<long> bins_;
    std::vector<float> taper_; // kChannelFft weights, from the lowest bin up
    std::unique_ptr<Fft> wide_;
    std::unique_ptr<Fft> narrow_;
    std::vector<std::complex<float>> frame_; // the last size_ samples
    std::size_t filled_ = 0;                 // of the newest half
    std::vector<std::complex<float>> spectrum_;
    std::vector<std::complex<float>> bins_in_;
    std::vector<std::complex<float>> channel_;
    std::vector<std::complex<float>> lift_; // to the audio tone, scaled
    std::size_t blocks_ = 0;
};

} // namespace tolvane::dsp
