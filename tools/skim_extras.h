// SPDX-License-Identifier: MIT
// What `tolvane-morse skim` serves and draws beside what it prints: its
// spots on a telnet port (--telnet, --listen) and the picture of the band
// (--waterfall).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneMorseDecode.h"
#include "output_file.h"
#include "spot_server.h"
#include "waterfall.h"

namespace tolvane::cli {

// getopt_long's codes for the options, to list in the command's table.
enum SkimExtraOption { kTelnetOption = 1100, kListenOption, kWaterfallOption };

struct SkimExtrasOptions {
    std::optional<uint16_t> telnetPort; // 0: any free port, told on stderr
    std::string listen;                 // empty: localhost
    std::string waterfallPath;
};

// Takes option `c` (one of SkimExtraOption) and its `value`: nullopt, or a
// usage error's exit code for a bad value.
std::optional<int> TakeSkimExtraOption(int c, const char *value, SkimExtrasOptions &options);
// After the options: a usage error's exit code when they do not fit.
std::optional<int> CheckSkimExtras(const SkimExtrasOptions &options);

class SkimExtras {
  public:
    // Starts what `options` ask for, before the input is opened (a live
    // input may be long in coming, and clients may connect meanwhile):
    // false, with the failure told on stderr, when the port or the
    // picture's file cannot be had.
    bool Start(const SkimExtrasOptions &options);
    // The input's band, once it is known: `lowHz` to `highHz` at `sampleRate`.
    void Band(int32_t sampleRate, float lowHz, float highHz);
    // Or an I/Q band: `sampleRate` pairs a second around `centerHz`.
    void BandIq(int32_t sampleRate, double centerHz);
    // Whether spot lines are wanted (a spot server runs).
    bool servesSpots() const { return server_ != nullptr; }

    // The input, as it is fed to the skimmer.
    void Samples(const float *samples, std::size_t count);
    void Samples(const int16_t *samples, std::size_t count);
    void SamplesIq(const float *pairs, std::size_t count);
    // A signal as listed after the input so far, with its new text.
    void Heard(const MorseSkimmerSignal &signal, std::string_view text);
    // A spot line, as printed.
    void Spot(const std::string &line);
    // The input has ended: the clients are closed and the picture written.
    // False, told on stderr, when it could not be.
    bool Finish();

  private:
    std::unique_ptr<SpotServer> server_;
    std::unique_ptr<Waterfall> waterfall_;
    formats::OutputFile picture_;
    std::string picturePath_; // empty: no picture
    bool iq_ = false;         // signals are where their frequencyHz says
};

} // namespace tolvane::cli
