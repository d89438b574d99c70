// SPDX-License-Identifier: MIT
#include "channelizer.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "units.h"

namespace tolvane::dsp {
namespace {

// Bins of each channel's inverse FFT, and the frames kept of it: the
// middle, clean of the circular wrap (the filter is zero-phase); blocks
// follow each other that many frames apart.
constexpr std::size_t kChannelFft = 512;
constexpr std::size_t kKept = 256;

} // namespace

// kissfft, mixed radix: the large FFT's size is the decimation times a
// power of two, whatever the decimation (so a multiple of 4, and kissfft's
// first stage radix 4: see Join). A transform out of place changes
// nothing in its configuration, so threads may share one.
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
    // Of every `stride`th value from `in`.
    void operator()(const std::complex<float> *in, std::complex<float> *out, std::size_t stride) const {
        kiss_fft_stride(config, reinterpret_cast<const kiss_fft_cpx *>(in), reinterpret_cast<kiss_fft_cpx *>(out),
                        static_cast<int>(stride));
    }
    kiss_fft_cfg config;
};

Channelizer::Channelizer(const ChannelizerSettings &settings)
    : settings_(settings), size_(settings.decimation * kChannelFft), hop_(settings.decimation * kKept) {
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
    // Turns of whole quarters exact, the rest to a float's precision.
    turns_.resize(kChannelFft);
    for (std::size_t r = 0; r < kChannelFft; ++r) {
        turns_[r] = std::polar(1.0F, static_cast<float>(2 * kPi * static_cast<double>(r) / kChannelFft));
    }
    for (std::size_t q = 0; q < 4; ++q) {
        turns_[q * kChannelFft / 4] = std::complex<float>(q == 0 ? 1 : q == 2 ? -1 : 0, q == 1 ? 1 : q == 3 ? -1 : 0);
    }
    quarter_ = std::make_unique<Fft>(size_ / kQuarters, false);
    // As kissfft makes its own: the angle in double, then each part to float.
    twiddles_.resize(size_);
    for (std::size_t k = 0; k < size_; ++k) {
        const double phase = -2 * kPi * static_cast<double>(k) / static_cast<double>(size_);
        twiddles_[k] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
    }
    narrow_ = std::make_unique<Fft>(kChannelFft, true);
    frame_.assign(size_, {});
}

Channelizer::~Channelizer() = default;

double Channelizer::ChannelHz(std::size_t index) const {
    return static_cast<double>(bins_[index]) * settings_.sampleRate / static_cast<double>(size_);
}

void Channelizer::Reset() {
    std::fill(frame_.begin(), frame_.end(), std::complex<float>{});
    filled_ = 0;
    made_ = 0;
    firstBlock_ = 0;
    blocks_ = 0;
}

std::size_t Channelizer::frames() const { return made_ * kKept; }

void Channelizer::Process(const std::complex<float> *input, std::size_t count, std::vector<float> &output) {
    Analyse(input, count);
    const std::size_t frames = this->frames();
    const std::size_t channels = bins_.size();
    output.resize(frames * channels);
    std::vector<float> one(frames);
    for (std::size_t c = 0; c < channels; ++c) {
        Synthesise(c, own_, one.data());
        for (std::size_t f = 0; f < frames; ++f) {
            output[f * channels + c] = one[f];
        }
    }
}

void Channelizer::Analyse(const std::complex<float> *input, std::size_t count) {
    const std::size_t blocks = Take(input, count);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t q = 0; q < kQuarters; ++q) {
            Quarter(b, q);
        }
        for (std::size_t q = 0; q < kQuarters; ++q) {
            Join(b, q);
        }
    }
}

// Each block: its frame, and the audio tone each channel is lifted by, the
// same for all: its turn at each frame kept, from the channel's first frame.
std::size_t Channelizer::Take(const std::complex<float> *input, std::size_t count) {
    made_ = 0;
    firstBlock_ = blocks_;
    const std::size_t keep = size_ - hop_;
    const double rate = channelRate();
    const float scale = 1.0F / static_cast<float>(size_);
    for (std::size_t done = 0; done < count;) {
        const std::size_t take = std::min(count - done, hop_ - filled_);
        std::copy(input + done, input + done + take, frame_.begin() + static_cast<std::ptrdiff_t>(keep + filled_));
        filled_ += take;
        done += take;
        if (filled_ < hop_) {
            continue;
        }
        frames_.resize((made_ + 1) * size_);
        spectra_.resize((made_ + 1) * size_);
        lifts_.resize((made_ + 1) * kKept);
        std::copy(frame_.begin(), frame_.end(), frames_.begin() + static_cast<std::ptrdiff_t>(made_ * size_));
        for (std::size_t t = 0; t < kKept; ++t) {
            const double sample = static_cast<double>(blocks_ * kKept + t);
            lifts_[made_ * kKept + t] =
                std::polar(scale, static_cast<float>(2 * kPi * std::fmod(settings_.audioHz * sample / rate, 1.0)));
        }
        std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(hop_), frame_.end(), frame_.begin());
        filled_ = 0;
        ++made_;
        ++blocks_;
    }
    return made_;
}

// The FFT of every fourth sample of the frame from `quarter` on, into the
// quarter's place in the spectrum (kissfft's first stage takes them so).
void Channelizer::Quarter(std::size_t block, std::size_t quarter) {
    const std::size_t m = size_ / kQuarters;
    (*quarter_)(frames_.data() + block * size_ + quarter, spectra_.data() + block * size_ + quarter * m, kQuarters);
}

// kissfft's radix-4 butterflies (its kf_bfly4, forward) over this
// quarter's share of them, operation for operation: the spectrum is the
// one kiss_fft gives.
void Channelizer::Join(std::size_t block, std::size_t quarter) {
    const std::size_t m = size_ / kQuarters;
    std::complex<float> *out = spectra_.data() + block * size_;
    const std::size_t from = quarter * m / kQuarters;
    const std::size_t to = (quarter + 1) * m / kQuarters;
    for (std::size_t k = from; k < to; ++k) {
        float *f0 = reinterpret_cast<float *>(out + k);
        float *f1 = reinterpret_cast<float *>(out + k + m);
        float *f2 = reinterpret_cast<float *>(out + k + 2 * m);
        float *f3 = reinterpret_cast<float *>(out + k + 3 * m);
        const float *w1 = reinterpret_cast<const float *>(&twiddles_[k]);
        const float *w2 = reinterpret_cast<const float *>(&twiddles_[2 * k]);
        const float *w3 = reinterpret_cast<const float *>(&twiddles_[3 * k]);
        const float s0r = f1[0] * w1[0] - f1[1] * w1[1];
        const float s0i = f1[0] * w1[1] + f1[1] * w1[0];
        const float s1r = f2[0] * w2[0] - f2[1] * w2[1];
        const float s1i = f2[0] * w2[1] + f2[1] * w2[0];
        const float s2r = f3[0] * w3[0] - f3[1] * w3[1];
        const float s2i = f3[0] * w3[1] + f3[1] * w3[0];
        const float s5r = f0[0] - s1r;
        const float s5i = f0[1] - s1i;
        f0[0] += s1r;
        f0[1] += s1i;
        const float s3r = s0r + s2r;
        const float s3i = s0i + s2i;
        const float s4r = s0r - s2r;
        const float s4i = s0i - s2i;
        f2[0] = f0[0] - s3r;
        f2[1] = f0[1] - s3i;
        f0[0] += s3r;
        f0[1] += s3i;
        f1[0] = s5r + s4i;
        f1[1] = s5i - s4r;
        f3[0] = s5r - s4i;
        f3[1] = s5i + s4r;
    }
}

// Each block: the channel's bins back to time, the middle kept.
void Channelizer::Synthesise(std::size_t index, Scratch &scratch, float *audio) const {
    scratch.bins.resize(kChannelFft);
    scratch.channel.resize(kChannelFft);
    const auto size = static_cast<long>(size_);
    const long centre = bins_[index];
    // The bins below the channel's middle, then from it up, as the inverse
    // FFT (which starts at 0 Hz) takes them: bin m of the channel (from its
    // lowest up) goes to (m + half) mod kChannelFft.
    constexpr std::size_t half = kChannelFft / 2;
    const long lowest = ((centre - static_cast<long>(half)) % size + size) % size;
    for (std::size_t b = 0; b < made_; ++b) {
        const std::complex<float> *spectrum = spectra_.data() + b * size_;
        const std::complex<float> *lift = lifts_.data() + b * kKept;
        long bin = lowest;
        for (std::size_t m = 0; m < kChannelFft; ++m) {
            scratch.bins[(m + half) % kChannelFft] = spectrum[bin] * taper_[m];
            bin = bin + 1 == size ? 0 : bin + 1;
        }
        (*narrow_)(scratch.bins.data(), scratch.channel.data());
        // The frame starts a hop later each block: the channel's mixing
        // runs on (kKept / kChannelFft of a turn per block and bin), and
        // its audio tone too, from the channel's first frame.
        const uint64_t block = firstBlock_ + b;
        const auto turn = static_cast<std::size_t>((static_cast<uint64_t>((centre % size + size) % size) *
                                                    (block % kChannelFft) * kKept) % kChannelFft);
        const std::complex<float> back = turns_[(kChannelFft - turn) % kChannelFft];
        constexpr std::size_t first = (kChannelFft - kKept) / 2;
        for (std::size_t t = 0; t < kKept; ++t) {
            audio[b * kKept + t] = (scratch.channel[first + t] * back * lift[t]).real();
        }
    }
}

} // namespace tolvane::dsp
