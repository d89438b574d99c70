// SPDX-License-Identifier: MIT
#include "channelizer.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "units.h"

namespace tolvane::dsp {
namespace {

// Bins of each channel's inverse FFT: its audio comes 256 samples a block.
constexpr std::size_t kChannelFft = 512;

} // namespace

// kissfft, mixed radix: the large FFT's size is the decimation times a
// power of two, whatever the decimation.
struct Channelizer::Fft {
    Fft(std::size_t size, bool inverse) : config(kiss_fft_alloc(static_cast<int>(size), inverse ? 1 : 0, nullptr, nullptr)) {
        if (config == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~Fft() { kiss_fft_free(config); }
    Fft(const Fft &) = delete;
    Fft &operator=(const Fft &) = delete;
    void operator()(const std::complex<float> *in, std::complex<float> *out) const {
        kiss_fft(config, reinterpret_cast<const kiss_fft_cpx *>(in), reinterpret_cast<kiss_fft_cpx *>(out));
    }
    kiss_fft_cfg config;
};

Channelizer::Channelizer(const ChannelizerSettings &settings)
    : settings_(settings), size_(settings.decimation * kChannelFft) {
    const double rate = channelRate();
    if (settings.decimation == 0 || settings.channelsHz.empty() ||
        settings.audioHz - settings.passHz - settings.transitionHz < 0 ||
        settings.audioHz + settings.passHz + settings.transitionHz > rate / 2 + 1e-9) {
        throw std::invalid_argument("channelizer settings");
    }
    const double binHz = settings.sampleRate / static_cast<double>(size_);
    const long half = static_cast<long>(size_ / 2);
    for (const double hz : settings.channelsHz) {
        bins_.push_back(std::clamp(std::lround(hz / binHz), -half, half - 1));
    }
    // Flat over the pass band, a raised cosine down to nothing beyond it.
    taper_.resize(kChannelFft);
    for (std::size_t m = 0; m < kChannelFft; ++m) {
        const double offset = std::abs((static_cast<double>(m) - kChannelFft / 2.0) * binHz);
        const double into = (offset - settings.passHz) / settings.transitionHz;
        taper_[m] = into <= 0 ? 1.0F : into >= 1 ? 0.0F : static_cast<float>(0.5 + 0.5 * std::cos(kPi * into));
    }
    wide_ = std::make_unique<Fft>(size_, false);
    narrow_ = std::make_unique<Fft>(kChannelFft, true);
    frame_.assign(size_, {});
    spectrum_.resize(size_);
    bins_in_.resize(kChannelFft);
    channel_.resize(kChannelFft);
    lift_.resize(kChannelFft / 2);
}

Channelizer::~Channelizer() = default;

double Channelizer::ChannelHz(std::size_t index) const {
    return static_cast<double>(bins_[index]) * settings_.sampleRate / static_cast<double>(size_);
}

void Channelizer::Reset() {
    std::fill(frame_.begin(), frame_.end(), std::complex<float>{});
    filled_ = 0;
    blocks_ = 0;
}

void Channelizer::Process(const std::complex<float> *input, std::size_t count, std::vector<float> &output) {
    output.clear();
    const std::size_t hop = size_ / 2;
    for (std::size_t done = 0; done < count;) {
        const std::size_t take = std::min(count - done, hop - filled_);
        std::copy(input + done, input + done + take, frame_.begin() + static_cast<std::ptrdiff_t>(hop + filled_));
        filled_ += take;
        done += take;
        if (filled_ == hop) {
            Transform(output);
            std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(hop), frame_.end(), frame_.begin());
            filled_ = 0;
        }
    }
}

// One block: the frame's spectrum, then each channel's bins back to time.
// The filter is zero-phase, so the middle half of each channel's block is
// clean of the circular wrap; blocks follow each other half a frame apart.
void Channelizer::Transform(std::vector<float> &output) {
    (*wide_)(frame_.data(), spectrum_.data());
    const std::size_t keep = kChannelFft / 2;
    const std::size_t first = output.size();
    output.resize(first + keep * bins_.size());
    const auto size = static_cast<long>(size_);
    const double rate = channelRate();
    const float scale = 1.0F / static_cast<float>(size_);
    // The audio tone each channel is lifted by, the same for all: its turn
    // at each sample of this block, from the channel's first sample.
    for (std::size_t t = 0; t < keep; ++t) {
        const double sample = static_cast<double>(blocks_ * keep + t);
        lift_[t] = std::polar(scale, static_cast<float>(2 * kPi * std::fmod(settings_.audioHz * sample / rate, 1.0)));
    }
    for (std::size_t c = 0; c < bins_.size(); ++c) {
        // Bin m of the channel (from the lowest up) into its place for an
        // inverse FFT that starts at 0 Hz.
        for (std::size_t m = 0; m < kChannelFft; ++m) {
            const long offset = static_cast<long>(m) - static_cast<long>(kChannelFft / 2);
            const long bin = ((bins_[c] + offset) % size + size) % size;
            const std::size_t at = static_cast<std::size_t>((offset + static_cast<long>(kChannelFft)) %
                                                            static_cast<long>(kChannelFft));
            bins_in_[at] = spectrum_[static_cast<std::size_t>(bin)] * taper_[m];
        }
        (*narrow_)(bins_in_.data(), channel_.data());
        // The frame starts a hop later each block: the channel's mixing
        // runs on (a half turn per block for an odd bin), and its audio
        // tone too, from the channel's first sample.
        const float sign = (bins_[c] % 2 != 0 && blocks_ % 2 != 0) ? -1.0F : 1.0F;
        for (std::size_t t = 0; t < keep; ++t) {
            output[first + (t * bins_.size()) + c] = sign * (channel_[keep / 2 + t] * lift_[t]).real();
        }
    }
    ++blocks_;
}

} // namespace tolvane::dsp
