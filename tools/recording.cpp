// SPDX-License-Identifier: MIT
#include "recording.h"

#include "cli.h"

namespace tolvane::cli {
namespace {

// Gives commands that read recordings one shared set of input options. Their entries are appended
// to a command's own getopt_long table, the values parsed are gathered in an InputChoice, the
// combination is checked, and the result becomes the InputOptions a file is opened with.
// CheckInputChoice has to pass before InputOptionsOf, which takes the rate of raw input without
// testing it. The codes start at 3000, beyond any character, so they cannot clash with short
// options.
enum : int { kRaw = 3000, kRate, kEncoding, kChannels };
constexpr int kMaxChannels = 64;
constexpr double kMaxRawRate = 10'000'000;

} // namespace

// `own` must come without a closing entry: getopt_long stops at the first all-zero one and would
// never see the input options behind it.
std::vector<option> WithInputOptions(std::initializer_list<option> own) {
    std::vector<option> all(own);
    all.insert(all.end(), {
                              {"raw", no_argument, nullptr, kRaw},
                              {"rate", required_argument, nullptr, kRate},
                              {"encoding", required_argument, nullptr, kEncoding},
                              {"channels", required_argument, nullptr, kChannels},
                              {nullptr, 0, nullptr, 0},
                          });
    return all;
}

std::optional<int> TakeOtherOption(const std::string &command, int c, char **argv, InputChoice &choice) {
    switch (c) {
    case kRaw:
        choice.raw = true;
        return std::nullopt;
    case kRate: {
        const auto rate = ParseNumberIn(optarg, 1, kMaxRawRate);
        // The cast to int and back drops a fraction: 44100.5 becomes 44100, differs from what was
        // parsed and is refused.
        if (!rate || *rate != static_cast<double>(static_cast<int>(*rate))) {
            return UsageError(command, "--rate needs the samples per second, a whole number above 0");
        }
        choice.rate = static_cast<int>(*rate);
        return std::nullopt;
    }
    case kEncoding:
        choice.encoding = formats::RawEncodingNamed(optarg);
        if (!choice.encoding) {
            return UsageError(command, "--encoding needs one of " + formats::RawEncodingNames());
        }
        return std::nullopt;
    case kChannels: {
        const auto channels = ParseNumberIn(optarg, 1, kMaxChannels);
        if (!channels || *channels != static_cast<double>(static_cast<int>(*channels))) {
            return UsageError(command, "--channels needs a whole number from 1 to " + std::to_string(kMaxChannels));
        }
        choice.channels = static_cast<int>(*channels);
        return std::nullopt;
    }
    default:
        return OptionError(command, c, argv);
    }
}

std::optional<int> CheckInputChoice(const std::string &command, const InputChoice &choice, bool mic) {
    if (choice.raw && mic) {
        return UsageError(command, "--raw is for files and standard input; --mic records by itself");
    }
    // Only the rate is required; InputOptionsOf fills in a missing encoding or channel count.
    if (choice.raw && !choice.rate) {
        return UsageError(command, "--raw needs --rate: headerless samples do not say their rate");
    }
    // Without --raw these values would be dropped unnoticed, since InputOptionsOf copies them only
    // for raw input.
    if (!choice.raw && (choice.rate || choice.encoding || choice.channels)) {
        return UsageError(command, "--rate, --encoding and --channels describe --raw input; add --raw");
    }
    return std::nullopt;
}

formats::InputOptions InputOptionsOf(const InputChoice &choice, bool recordingOnly, bool verbose) {
    formats::InputOptions options;
    if (choice.raw) {
        formats::RawPcmFormat raw;
        raw.sampleRate = *choice.rate;
        // Left unsaid, the samples are taken as kS16 in one channel.
        raw.encoding = choice.encoding.value_or(formats::RawEncoding::kS16);
        raw.channels = choice.channels.value_or(1);
        options.raw = raw;
    }
    options.recordingOnly = recordingOnly;
    options.quiet = !verbose;
    return options;
}

std::unique_ptr<formats::InputFile> OpenRecording(const std::string &path, const formats::InputOptions &options) {
    std::string error;
    auto input = formats::InputFile::Open(path, options, error);
    if (input == nullptr) {
        PrintError("cannot read '" + path + "': " + error);
    }
    return input;
}

bool ReadWhole(const std::string &path, const formats::InputFile &input) {
    // An empty shortfall means nothing is missing; otherwise its text becomes the middle of the
    // message.
    if (!input.shortfall().empty()) {
        PrintError(path + ": " + input.shortfall() + " (cut short?)");
        return false;
    }
    return true;
}

} // namespace tolvane::cli
