// Decoding keying decisions, traces and WAV recordings back into text.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TolvaneMorseWav.h"
#include "recording.h"
#include "test_support.h"
#include "trace_decoder.h"

namespace {

using tolvane::decode::DecodeDecisions;

const std::map<char, std::string> kCode = {
    {'A', ".-"},   {'B', "-..."}, {'E', "."},    {'O', "---"},   {'P', ".--."},
    {'R', ".-."},  {'I', ".."},   {'S', "..."},  {'T', "-"},     {'0', "-----"},
    {'5', "....."}, {'7', "--..."}, {'3', "...--"}, {'Q', "--.-"}, {'C', "-.-."},
};

// Decisions as the detector writes them for `text` keyed with this
// system's spacing (3-dit character gaps, 5-dit word gaps), `dit` blocks a
// dit, every run stretched or shrunk by `edge` blocks to mimic blocks that
// straddle the edge of a tone.
std::string Keyed(const std::string &text, int dit, int edge = 0) {
    std::string out;
    const auto put = [&](char d, int dits) { out.append(static_cast<std::size_t>(dits * dit + (d == '1' ? edge : -edge)), d); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            put('0', 2);
            continue;
        }
        const std::string &pattern = kCode.at(text[i]);
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            put('1', pattern[k] == '.' ? 1 : 3);
            put('0', k + 1 < pattern.size() ? 1 : (i + 1 < text.size() ? 3 : 7));
        }
    }
    return out;
}

TEST(DecodeTest, FindsTheSpeedByItself) {
    // Blocks per dit: 5 wpm is 192, 60 wpm is 16.
    const int dits[] = {192, 96, 48, 37, 24, 16};
    const char *texts[] = {"PARIS", "SOS", "CQ CQ", "E", "0 5 73", "TEST", "BE A TO"};
    for (const int dit : dits) {
        for (const char *text : texts) {
            EXPECT_EQ(DecodeDecisions(Keyed(text, dit)), text) << dit;
            EXPECT_EQ(DecodeDecisions(Keyed(text, dit, 1)), text) << dit << " longer marks";
            EXPECT_EQ(DecodeDecisions(Keyed(text, dit, -1)), text) << dit << " shorter marks";
        }
    }
}

TEST(DecodeTest, IsolatedFlipsAreNoise) {
    std::string decisions = Keyed("PARIS", 24);
    decisions[5] = '0';                              // inside the first dit
    decisions[decisions.find("0001000") + 3] = '0'; // harmless
    decisions[30] = decisions[30] == '1' ? '0' : '1';
    EXPECT_EQ(DecodeDecisions("1" + decisions.substr(1)), "PARIS");
    EXPECT_EQ(DecodeDecisions("1" + std::string(3000, '0') + Keyed("SOS", 24)), "SOS");
}

TEST(DecodeTest, UnknownPatternsAndEmptyInput) {
    std::string eightDits;
    for (int i = 0; i < 8; ++i) {
        eightDits += std::string(24, '1') + std::string(24, '0');
    }
    EXPECT_EQ(DecodeDecisions(eightDits), "?");
    EXPECT_EQ(DecodeDecisions(""), "");
    EXPECT_EQ(DecodeDecisions(std::string(500, '0')), "");
}

TEST(DecodeTest, TraceChunksAndBadTraces) {
    using tolvane::decode::DecisionsFromTrace;
    const std::string first = "1" + std::string(29999, '0');
    EXPECT_EQ(DecisionsFromTrace(first + "101").decisions, std::string(29999, '0') + "01");
    EXPECT_EQ(DecisionsFromTrace("1").decisions, "");
    const struct {
        std::string trace;
        std::string error;
    } bad[] = {
        {"", "empty"},
        {"11012", "byte 4"},
        {"0110", "does not begin with '1'"},
        {first + "001", "does not begin with '1'"},
    };
    for (const auto &c : bad) {
        EXPECT_NE(DecisionsFromTrace(c.trace).error.find(c.error), std::string::npos) << c.error;
    }
}

std::string Wav(const std::string &text, int32_t wpm, const tolvane::test::ScratchDir &dir) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(TexttoMorseWAV(tolvane::test::U16(text).c_str(), tolvane::test::U16(dir.File("t.wav")).c_str(), wpm),
              TOLVANE_MORSE_WAV_OK);
    testing::internal::GetCapturedStdout();
    return tolvane::test::ReadFile(dir.File("t.wav"));
}

TEST(DecodeTest, WavRecordingsDecodeWithAChosenOrGivenThreshold) {
    tolvane::test::ScratchDir dir;
    for (const int32_t wpm : {5, 13, 20, 40, 60}) {
        const auto read = tolvane::decode::DecisionsFromWav(Wav("cq de 73", wpm, dir), std::nullopt);
        ASSERT_EQ(read.error, "");
        EXPECT_GT(read.threshold, 1000);
        EXPECT_LT(read.threshold, 17000);
        EXPECT_EQ(DecodeDecisions(read.decisions), "CQ DE 73") << wpm;
    }
    const std::string wav = Wav("e", 20, dir);
    EXPECT_EQ(tolvane::decode::DecisionsFromWav(wav, 1000).decisions.substr(0, 2), "11");
    EXPECT_EQ(tolvane::decode::DecisionsFromWav(wav, 30000).decisions, ""); // nothing above it
}

TEST(DecodeTest, OtherWavFormatsAreRefused) {
    tolvane::test::ScratchDir dir;
    const std::string good = Wav("e", 20, dir);
    const auto withByte = [&](std::size_t at, char value) {
        std::string w = good;
        w[at] = value;
        return w;
    };
    const struct {
        std::string wav;
        std::string error;
    } cases[] = {
        {withByte(22, 2), "not 16-bit mono PCM at 8000"},   // stereo
        {withByte(25, 0x3E), "not 16-bit mono PCM at 8000"}, // another rate
        {withByte(34, 8), "not 16-bit mono PCM at 8000"},   // 8-bit
        {withByte(20, 3), "not 16-bit mono PCM at 8000"},   // float
        {good.substr(0, 36), "no data"},
        {withByte(12, 'x'), "no format block"},
        {good.substr(0, 44), "no signal"},
    };
    for (const auto &c : cases) {
        const auto read = tolvane::decode::DecisionsFromWav(c.wav, std::nullopt);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.error << ": " << read.error;
    }
}

} // namespace
