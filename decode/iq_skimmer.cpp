// SPDX-License-Identifier: MIT
#include "iq_skimmer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace tolvane::decode {
namespace {

// A channel's audio: its middle at 2 kHz, 1.8 kHz each side of it, the
// band the audio skimmer searches.
constexpr double kAudioMiddleHz = 2000;
constexpr double kAudioLowHz = 200;
constexpr double kAudioHighHz = 3800;
// A signal this close to one a neighbouring channel gives out is that one
// (on the edge between two channels, each may take it for its own).
constexpr double kSameSignalHz = 25;
// Input is channelized this many blocks at a time at most.
constexpr std::size_t kBlocksAtOnce = 8;

dsp::ChannelizerSettings ChannelsOf(double sampleRate) {
    dsp::ChannelizerSettings settings;
    settings.sampleRate = sampleRate;
    settings.decimation = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / IqSkimmer::kChannelRate));
    settings.channelsHz.clear();
    const double half = sampleRate / 2;
    for (double middle = -half + IqSkimmer::kChannelStepHz / 2; middle - IqSkimmer::kChannelStepHz / 2 < half;
         middle += IqSkimmer::kChannelStepHz) {
        settings.channelsHz.push_back(middle);
    }
    settings.passHz = kAudioMiddleHz - kAudioLowHz;
    settings.audioHz = kAudioMiddleHz;
    return settings;
}

} // namespace

IqSkimmer::IqSkimmer(double sampleRate) : channelizer_(ChannelsOf(sampleRate)) {
    for (std::size_t c = 0; c < channelizer_.channels(); ++c) {
        channels_.push_back(
            {std::make_unique<Skimmer>(channelizer_.channelRate(), kAudioLowHz, kAudioHighHz), channelizer_.ChannelHz(c)});
        // A signal is opened in the channel that owns it, and on the edge
        // between two in both (which of them owns it is judged on the tone
        // its decoder settles on); farther out it would be dropped unread.
        channels_.back().skimmer->SetOpening(kAudioMiddleHz - kChannelStepHz / 2 - kSameSignalHz,
                                             kAudioMiddleHz + kChannelStepHz / 2 + kSameSignalHz);
        order_.push_back(c);
    }
}

IqSkimmer::~IqSkimmer() = default;

bool IqSkimmer::HeardElsewhere(std::size_t channel, double hz) const {
    return std::any_of(signals_.begin(), signals_.end(), [&](const Heard &h) {
        return h.channel != channel && h.signal.active && std::abs(h.signal.toneHz - hz) < kSameSignalHz;
    });
}

bool IqSkimmer::Owns(double audioHz) const {
    const double offset = audioHz - kAudioMiddleHz;
    return offset >= -kChannelStepHz / 2 && offset < kChannelStepHz / 2;
}

void IqSkimmer::FeedIq(const float *iq, std::size_t pairs) {
    signals_.erase(std::remove_if(signals_.begin(), signals_.end(),
                                  [this](const Heard &h) {
                                      const bool gone = !h.signal.active && h.signal.text.empty();
                                      if (gone) {
                                          ids_.erase({h.channel, h.channelId});
                                      }
                                      return gone;
                                  }),
                   signals_.end());
    // In pieces of a few blocks at most: the channelizer holds the spectra
    // of a piece until its channels have heard it.
    const std::size_t piece = kBlocksAtOnce * channelizer_.hop();
    for (std::size_t done = 0; done < pairs; done += piece) {
        FeedPiece(iq + 2 * done, std::min(piece, pairs - done));
    }
    Gather();
}

// Work units 0 to units - 1 on up to threads_ threads (the caller's one
// of them), each thread taking the next unit as it is free; the first
// failure is thrown once all have stopped.
template <typename Work> void IqSkimmer::OnThreads(std::size_t units, Work work) {
    const std::size_t threads = std::min(threads_, units);
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failed(threads);
    const auto run = [&](std::size_t thread) {
        try {
            for (std::size_t unit; (unit = next++) < units;) {
                work(unit, thread);
            }
        } catch (...) {
            failed[thread] = std::current_exception();
            next = units; // the rest is not done
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back(run, t);
    }
    run(0);
    for (std::thread &worker : workers) {
        worker.join();
    }
    for (const std::exception_ptr &failure : failed) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

void IqSkimmer::FeedPiece(const float *iq, std::size_t pairs) {
    // Interleaved pairs are complex numbers as they lie (the standard lets
    // an array of std::complex<float> be read as one of floats, and back).
    const std::size_t blocks = channelizer_.Take(reinterpret_cast<const std::complex<float> *>(iq), pairs);
    if (blocks == 0) {
        return;
    }
    // The large FFTs: their quarters at once, then what joins them.
    constexpr std::size_t quarters = dsp::Channelizer::kQuarters;
    OnThreads(blocks * quarters, [this](std::size_t unit, std::size_t) { channelizer_.Quarter(unit / quarters, unit % quarters); });
    OnThreads(blocks * quarters, [this](std::size_t unit, std::size_t) { channelizer_.Join(unit / quarters, unit % quarters); });
    const std::size_t threads = std::min(threads_, channels_.size());
    one_.resize(threads);
    scratch_.resize(threads);
    // Each channel's skimmer is its own: the threads share nothing but the
    // channelizer's spectra, which they only read, and the count of
    // channels taken, so a thread with quiet channels takes more of them.
    // The busiest channels of the last piece go first (a signal opened, its
    // speed searched, takes many quiet channels' time): the threads then
    // finish together, not waiting on one that took a busy channel last.
    const bool timed = threads > 1;
    if (timed) {
        std::stable_sort(order_.begin(), order_.end(),
                         [this](std::size_t a, std::size_t b) { return channels_[a].seconds > channels_[b].seconds; });
    }
    const std::size_t frames = channelizer_.frames();
    for (std::vector<float> &one : one_) {
        one.resize(frames);
    }
    OnThreads(order_.size(), [this, timed, frames](std::size_t unit, std::size_t thread) {
        using Clock = std::chrono::steady_clock;
        const std::size_t c = order_[unit];
        const Clock::time_point start = timed ? Clock::now() : Clock::time_point{};
        channelizer_.Synthesise(c, scratch_[thread], one_[thread].data());
        channels_[c].skimmer->FeedSamples(one_[thread].data(), frames);
        if (timed) {
            channels_[c].seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    });
}

void IqSkimmer::Flush() {
    for (Channel &channel : channels_) {
        channel.skimmer->Flush();
    }
    Gather();
}

// Each channel's signals and spots, as the band's: what a channel owns
// under the band's ids and at its frequency from the centre, the rest
// dropped (its neighbour owns it).
void IqSkimmer::Gather() {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Skimmer &skimmer = *channels_[c].skimmer;
        const double offset = channels_[c].offsetHz - kAudioMiddleHz;
        for (std::size_t i = 0; i < skimmer.size(); ++i) {
            SkimmedSignal &heard = skimmer.signal(i);
            const auto known = ids_.find({c, heard.id});
            if (known == ids_.end() && (!Owns(heard.toneHz) || HeardElsewhere(c, heard.toneHz + offset))) {
                heard.text.clear();
                continue;
            }
            if (known == ids_.end()) {
                ids_[{c, heard.id}] = nextId_;
                signals_.push_back({SkimmedSignal{}, c, heard.id});
                signals_.back().signal.id = nextId_++;
            }
            const int32_t id = ids_[{c, heard.id}];
            const auto mirror = std::find_if(signals_.begin(), signals_.end(), [id](const Heard &h) { return h.signal.id == id; });
            mirror->signal.toneHz = heard.toneHz + offset;
            mirror->signal.status = heard.status;
            mirror->signal.active = heard.active;
            mirror->signal.text += heard.text;
            heard.text.clear();
        }
        for (const SkimmedSpot &spot : skimmer.spots()) {
            const auto known = ids_.find({c, spot.id});
            if (Owns(spot.toneHz) && known != ids_.end() &&
                respots_.IsNews(spot.call.call, spot.toneHz + offset, spot.seconds)) {
                SkimmedSpot band = spot;
                band.id = known->second;
                band.toneHz = spot.toneHz + offset;
                spots_.push_back(band);
            }
        }
        skimmer.spots().clear();
    }
}

} // namespace tolvane::decode
