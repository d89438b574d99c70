// SPDX-License-Identifier: MIT
// Every Morse signal of a software-defined radio's band: the I/Q band is
// cut into channels 3 kHz apart (dsp/channelizer.h), each heard by an
// audio skimmer of its own as a receiver's SSB audio, and what they hear is
// given out as one band. Channels overlap, so a signal near a channel's
// edge is whole in its neighbour: each channel owns the 3 kHz around its
// middle, and only what it owns is given out.
#pragma once

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "band_skimmer.h"
#include "channelizer.h"
#include "respot_memory.h"
#include "skimmer.h"

namespace tolvane::decode {

class IqSkimmer final : public BandSkimmer {
  public:
    static constexpr double kChannelStepHz = 3000;
    static constexpr double kChannelRate = 8000; // or up to twice it, for rates it does not divide

    // `sampleRate` complex samples per second; the band is all of it.
    explicit IqSkimmer(double sampleRate);
    ~IqSkimmer() override;

    // Interleaved I and Q, full scale -1 to 1; throws std::bad_alloc when
    // memory runs out.
    void FeedIq(const float *iq, std::size_t pairs);
    // Channels are heard on this many threads at once during FeedIq (1:
    // all on the caller's); what is heard is the same whatever the number.
    void SetThreads(std::size_t threads) { threads_ = std::max<std::size_t>(1, threads); }
    // The table every channel's signals found from now on read in.
    void SetAlphabet(double alphabet) {
        for (Channel &channel : channels_) {
            channel.skimmer->SetAlphabet(alphabet);
        }
    }
    void Flush() override;
    std::size_t size() const override { return signals_.size(); }
    SkimmedSignal &signal(std::size_t index) override { return signals_[index].signal; }
    std::vector<SkimmedSpot> &spots() override { return spots_; }

  private:
    struct Channel {
        std::unique_ptr<Skimmer> skimmer;
        double offsetHz; // its middle, from the band's centre
        double seconds = 0; // it took to hear the last piece, on several threads
    };
    struct Heard {
        SkimmedSignal signal; // its id the band's, its tone Hz from the centre
        std::size_t channel;
        int32_t channelId;
    };

    // The channelizer's blocks of one piece of input, heard by every channel.
    void FeedPiece(const float *iq, std::size_t pairs);
    template <typename Work> void OnThreads(std::size_t units, Work work);
    void Gather();
    bool Owns(double audioHz) const;
    bool HeardElsewhere(std::size_t channel, double hz) const;

    dsp::Channelizer channelizer_;
    std::vector<Channel> channels_;
    std::vector<std::size_t> order_; // the channels as the threads take them
    std::vector<Heard> signals_;
    std::map<std::pair<std::size_t, int32_t>, int32_t> ids_; // (channel, its id) -> the band's id
    std::vector<SkimmedSpot> spots_;
    // Each channel's rules know only its own signals: a station that moves
    // into the next channel, or calls again there, is news only if it is to
    // the band.
    RespotMemory respots_;
    // Per thread: a channel's audio, and the channelizer's scratch.
    std::vector<std::vector<float>> one_;
    std::vector<dsp::Channelizer::Scratch> scratch_;
    std::size_t threads_ = 1;
    int32_t nextId_ = 1;
};

} // namespace tolvane::decode
