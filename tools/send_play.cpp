// SPDX-License-Identifier: MIT
// send --play: the engine's samples straight to the sound card, keyed as
// they are played, until the text ends or Ctrl-C stops it.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"
#include "send_paths.h"
#include "wave_out.h"

namespace tolvane::cli {
namespace {

// A twentieth of a second at most per write, so that a stop asked for is
// heard within that (and the device's tenth of a second, dropped).
constexpr double kWriteSeconds = 0.05;

// Write returns false both for a stop asked for and for a device that failed; PlayWithEngine tells
// them apart afterwards by stopped() and problem().
class SpeakerSink final : public synth::SampleSink {
  public:
    // At 8000 Hz most_ comes to 400 samples, so a buffer of 1000 goes out as 400, 400 and 200.
    SpeakerSink(capture::WaveOutHandle device, double rate)
        : device_(device), most_(static_cast<std::size_t>(rate * kWriteSeconds)) {}

    bool Write(const int16_t *samples, std::size_t count) override {
        while (count > 0) {
            // Asked before each chunk and not once a call, so a long buffer is cut short too.
            if (StopRequested()) {
                stopped_ = true;
                return false;
            }
            const std::size_t n = std::min(count, most_);
            if (capture::waveOutWrite(device_, samples, n, &problem_) != capture::kWaveOk) {
                return false;
            }
            // Counts what the device took, so after a stop it can include samples that were
            // dropped unheard.
            played_ += static_cast<int64_t>(n);
            samples += n;
            count -= n;
        }
        return true;
    }

    bool stopped() const { return stopped_; }
    int64_t played() const { return played_; }
    const std::string &problem() const { return problem_; }

  private:
    capture::WaveOutHandle device_;
    std::size_t most_;
    bool stopped_ = false;
    int64_t played_ = 0;
    std::string problem_;
};

} // namespace

int PlayWithEngine(const SendOptions &options, SendText &text) {
    const auto rate = static_cast<uint32_t>(options.sound.sampleRate);
    // One channel of 16 bits makes 2 bytes a frame and rate * 2 bytes a second: 16000 at 8000 Hz.
    const capture::WaveFormat format{capture::kWaveFormatPcm, 1, rate, rate * 2, 2, 16, 0};
    capture::WaveOutHandle device = nullptr;
    std::string reason;
    QuietLibraries(options.verbose);
    if (capture::waveOutOpen(&device, capture::WAVE_MAPPER, &format, &reason) != capture::kWaveOk) {
        PrintError("cannot play: the sound card's default output would not open" +
                   (reason.empty() ? std::string() : " (" + reason + ")"));
        return kExitFailure;
    }
    CatchStopSignals();
    SpeakerSink speaker(device, options.sound.sampleRate);
    synth::SynthState state;
    synth::BeginSynthesis(state, options.sound, speaker);
    std::u32string skipped;
    bool stopped = false;
    // When SendCharacters returns false the reading ends with `stopped` set, which is not a
    // failure to read.
    const bool read = ForEachKeyedPiece(text, options.alphabet, skipped,
                                        [&](const synth::KeyedText &keyed) { return synth::SendCharacters(state, keyed); },
                                        stopped);
    if (read && !stopped) {
        synth::EndText(state);
    }
    // Tested after EndText, whose samples can meet a stop as well. A text played to its end skips
    // the reset, which would drop what is still queued.
    if (speaker.stopped() || !speaker.problem().empty() || !read) {
        capture::waveOutReset(device);
    }
    capture::waveOutClose(device);
    WarnSkipped(skipped);
    if (!read) {
        PrintError(text.error());
        return kExitFailure;
    }
    if (!speaker.problem().empty()) {
        PrintError("playing failed: the sound card went away (" + speaker.problem() + ")");
        return kExitFailure;
    }
    std::FILE *report = options.summaryOnStandardError ? stderr : stdout;
    // 80000 samples at 8000 Hz print as 10.0 s @ 8.0 kHz.
    std::fprintf(report, " (%.1f s @ %.1f kHz) played%s\n", static_cast<double>(speaker.played()) / rate, rate * 0.001,
                 speaker.stopped() ? ", then stopped" : "");
    // A stop by Ctrl-C still counts as success; a report that cannot be written does not.
    return std::fflush(report) == 0 ? kExitOk : kExitFailure;
}

} // namespace tolvane::cli
