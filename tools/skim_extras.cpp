// SPDX-License-Identifier: MIT
#include "skim_extras.h"

#include <vector>

#include "cli.h"

namespace tolvane::cli {
namespace {

// Checks the command's telnet and picture options, then passes one stream of input on to two
// optional receivers, a spot server and a waterfall picture. Start opens what was asked for, Band
// or BandIq builds the waterfall once the band is known, and the sample, text and spot calls do
// nothing when their receiver does not exist. The band call has to come before the samples, since
// samples that arrive without a waterfall are not kept. Finish closes the server first and then
// writes the picture.
constexpr const char *kLocalhost = "127.0.0.1";
constexpr int32_t kMaxPort = 65535;

} // namespace

std::optional<int> TakeSkimExtraOption(int c, const char *value, SkimExtrasOptions &options) {
    switch (c) {
    case kTelnetOption: {
        const auto port = ParseInt32(value);
        // The range is tested before the cast below, which would wrap instead of failing: 65536
        // would become port 0, a valid request for any free port.
        if (!port || *port < 0 || *port > kMaxPort) {
            return UsageError("skim", "--telnet needs a port number, 1 to 65535 (0: any free one)");
        }
        options.telnetPort = static_cast<uint16_t>(*port);
        return std::nullopt;
    }
    case kListenOption:
        if (*value == '\0') {
            return UsageError("skim", "--listen needs an address (127.0.0.1, ::, 0.0.0.0, a host name)");
        }
        options.listen = value;
        return std::nullopt;
    case kWaterfallOption:
        if (*value == '\0' || std::string(value) == "-") {
            return UsageError("skim", "--waterfall needs the name of a file (FILE.png)");
        }
        options.waterfallPath = value;
        return std::nullopt;
    default:
        return UsageError("skim", "unknown option");
    }
}

std::optional<int> CheckSkimExtras(const SkimExtrasOptions &options) {
    // Checked once all options are in, since --listen may come before --telnet. telnetPort is
    // tested for being set, not for its value, so port 0 passes.
    if (!options.listen.empty() && !options.telnetPort) {
        return UsageError("skim", "--listen goes with --telnet PORT");
    }
    return std::nullopt;
}

bool SkimExtras::Start(const SkimExtrasOptions &options) {
    if (!options.waterfallPath.empty()) {
        // Opened now, so that a folder that takes no file is found before
        // the input is read; written once it has ended.
        if (!picture_.Open(options.waterfallPath) || picture_.terminal()) {
            PrintError("cannot write '" + options.waterfallPath +
                       "': " + (picture_.terminal() ? "a picture is not written to a terminal" : picture_.problem()));
            return false;
        }
        picturePath_ = options.waterfallPath;
    }
    if (options.telnetPort) {
        SpotServerOptions server;
        server.address = options.listen.empty() ? kLocalhost : options.listen;
        server.port = *options.telnetPort;
        server.note = [](const std::string &note) { PrintError("telnet: " + note); };
        std::string error;
        server_ = SpotServer::Start(server, error);
        if (server_ == nullptr) {
            PrintError("--telnet: " + error);
            return false;
        }
        // The port comes from the server and not from the option, since port 0 becomes a real
        // number only when the socket is bound.
        PrintError("spots on telnet at " + server.address + " port " + std::to_string(server_->port()));
    }
    return true;
}

void SkimExtras::Band(int32_t sampleRate, float lowHz, float highHz) {
    if (!picturePath_.empty()) {
        waterfall_ = std::make_unique<Waterfall>(sampleRate, lowHz, highHz);
    }
}

void SkimExtras::BandIq(int32_t sampleRate, double centerHz) {
    // Set even when no picture is wanted; Heard reads it to choose frequencyHz over toneHz.
    iq_ = true;
    if (!picturePath_.empty()) {
        waterfall_ = std::make_unique<Waterfall>(sampleRate, centerHz);
    }
}

void SkimExtras::SamplesIq(const float *pairs, std::size_t count) {
    if (waterfall_ != nullptr) {
        waterfall_->FeedIq(pairs, count);
    }
}

void SkimExtras::Samples(const float *samples, std::size_t count) {
    if (waterfall_ != nullptr) {
        waterfall_->Feed(samples, count);
    }
}

void SkimExtras::Samples(const int16_t *samples, std::size_t count) {
    if (waterfall_ != nullptr) {
        std::vector<float> scaled(samples, samples + count);
        for (float &value : scaled) {
            // Brings 16-bit samples to the range from -1 to just under 1: -32768 becomes -1 and
            // 16384 becomes 0.5.
            value /= 32768;
        }
        waterfall_->Feed(scaled.data(), scaled.size());
    }
}

void SkimExtras::Heard(const MorseSkimmerSignal &signal, std::string_view text) {
    if (waterfall_ != nullptr) {
        waterfall_->Heard(signal.id, iq_ ? signal.frequencyHz : signal.toneHz, signal.wpm, text);
    }
}

void SkimExtras::Spot(const std::string &line) {
    if (server_ != nullptr) {
        server_->Publish(line);
    }
}

bool SkimExtras::Finish() {
    if (server_ != nullptr) {
        server_->Close();
    }
    if (waterfall_ == nullptr) {
        return true;
    }
    std::string error;
    const bool written = waterfall_->Write(picture_, error);
    waterfall_.reset();
    if (!written) {
        PrintError("cannot write '" + picturePath_ + "': " + error);
    }
    return written;
}

} // namespace tolvane::cli
