// SPDX-License-Identifier: MIT
// The synthesis engine: a text, read into the characters it keys, becomes
// a stream of 16-bit samples. TexttoMorseWAV runs it with its own
// settings (900 Hz, 8000 samples/s, hard keying), the tool with the user's;
// both through the same code, with the state passed explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "morse_alphabets.h"
#include "morse_table.h"

namespace tolvane::synth {

// TexttoMorseWAV's sound, which the engine's settings start from.
constexpr double kLibraryTone = 900.0;
constexpr double kLibraryRate = 8000.0;
// 85 % of full scale (0.85 * 32767); the sample values depend on it.
constexpr double kLibraryPeak = 27851.95;

struct SynthSettings {
    double wpm = 20;           // speed of the characters
    double farnsworthWpm = 0;  // > 0: spacing stretched to this effective speed
    double wordGapDits = 5;    // TexttoMorseWAV's; 7 is the common standard
    double toneHz = kLibraryTone;
    double sampleRate = kLibraryRate;
    double peak = kLibraryPeak; // in 16-bit units
    // 0: TexttoMorseWAV's hard keying, every dit from phase zero. Above 0:
    // raised-cosine edges this long, the tone's phase running on.
    double riseSeconds = 0;
    double snrDb = std::numeric_limits<double>::infinity(); // white noise, tone over noise in 500 Hz
    uint64_t seed = 1;
};

// The RMS of the white noise --snr adds, in 16-bit units (0 without noise):
// the tone's power over the noise's in 500 Hz.
double NoiseRms(const SynthSettings &settings);

// What a text is keyed as, one entry per character: its pattern, or
// kWordSpace for a space (each adds a word gap), or a command.
using KeyedText = std::vector<morse::PackedPattern>;
constexpr morse::PackedPattern kWordSpace = 0;

// A change of the settings inside a text, from there on: written "|w25"
// (character speed), "|e12" (Farnsworth effective speed, "|e0" none),
// "|f600" (tone in Hz) or "|p1500" (a pause of so many ms) in the text.
// One entry of kCommand plus its kind, then its value in hundredths as
// two entries, high half first. Patterns stay far below kCommand.
enum class TextCommand : morse::PackedPattern { kWpm, kFarnsworth, kTone, kPause };
constexpr morse::PackedPattern kCommand = 0x8000;
constexpr int kCommandEntries = 3;
void AppendCommand(KeyedText &keyed, TextCommand command, double value);

// TexttoMorseWAV's reading of a Windows-1252 text: letters a-z/A-Z and digits
// keyed, every other byte a space.
KeyedText ReadLibraryText(const char *windows1252);

// The tool's reading: every character of the Morse table, prosigns written
// "<SK>" keyed as one character, white space as spaces. Characters with no
// code are left out and listed in `skipped`, each once.
// With another alphabet, the letters of its script are keyed by its table
// (and Latin letters still by the international one).
KeyedText ReadText(std::u32string_view text, std::u32string &skipped,
                   morse::Alphabet alphabet = morse::Alphabet::kLatin);
// The same a piece at a time, appending to `keyed`: returns how much of
// `text` was read. Unless `last`, a '<' near the end that may open a
// prosign is left, to be given again with what follows.
std::size_t ReadTextPiece(std::u32string_view text, bool last, KeyedText &keyed, std::u32string &skipped,
                          morse::Alphabet alphabet = morse::Alphabet::kLatin);

// A stretch of samples to be written, in memory that stays put until then.
struct SamplePiece {
    const int16_t *samples;
    std::size_t count;
};

// Where the samples go; false from Write ends the synthesis.
class SampleSink {
  public:
    virtual ~SampleSink() = default;
    virtual bool Write(const int16_t *samples, std::size_t count) = 0;
    // Many stretches at once, in order. A sink that can write them without
    // gathering them first (writev) overrides this.
    virtual bool WritePieces(const SamplePiece *pieces, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!Write(pieces[i].samples, pieces[i].count)) {
                return false;
            }
        }
        return true;
    }
};

// Takes samples and keeps none: the sink of a state that only counts
// (CountCharacters follows a text's commands into it).
class DiscardSink final : public SampleSink {
  public:
    bool Write(const int16_t *, std::size_t) override { return true; }
};

// The state of one synthesis.
struct SynthState {
    SynthSettings settings;
    double ditDuration = 0;     // seconds: 1.2 / wpm
    int32_t segmentLength = 0;  // samples of a dit; < 1 writes nothing
    int64_t charGapExtra = 0;   // silence after a character's last element gap
    int64_t wordGapExtra = 0;   // silence a space adds
    int64_t sampleCount = 0;    // samples written since the start
    std::vector<int16_t> keyedSegment; // hard keying: one dit of tone from phase zero
    // Shaped keying: a dot and a dash with their falling edge, as the
    // cosine and sine parts of the tone under the edges; a mark starting
    // at any phase is a sum of the two.
    int64_t riseSamples = 0;
    std::vector<double> dotCosine, dotSine, dashCosine, dashSine;
    int64_t fallOwed = 0;        // samples of a falling edge the next gap has had already
    // The tone repeats after this many samples (0: it does not, in reach):
    // marks that start alike in that cycle are the same samples, kept.
    int64_t tonePeriod = 0;
    struct KeptMark {
        int64_t phase; // start position modulo tonePeriod
        bool dash;
        std::vector<int16_t> samples;
    };
    std::vector<KeptMark> keptMarks;
    std::size_t keptSamples = 0;
    uint64_t random[4] = {};     // the noise generator
    // What waits for the sink: pieces of keyed segments and silence where
    // they are, and of computed samples in the buffer.
    std::vector<SamplePiece> pieces;
    std::vector<int16_t> buffer; // never grown beyond its first capacity
    SampleSink *sink = nullptr;
    bool failed = false;
};

// Sets up `s` for a new synthesis into `sink`.
void BeginSynthesis(SynthState &s, const SynthSettings &settings, SampleSink &sink);
// The samples `text` will make, without making them.
int64_t CountSamples(SynthState &s, const KeyedText &text);
// Keys `text` and ends with a word gap; false if the sink failed.
bool SendText(SynthState &s, const KeyedText &text);
// SendText a piece at a time: the characters of each piece, in order
// (their samples counted by CountCharacters, which follows the commands of
// the text into `s` as SendCharacters does), then the end once.
int64_t CountCharacters(SynthState &s, const KeyedText &text);
int64_t EndSamples(const SynthState &s);
bool SendCharacters(SynthState &s, const KeyedText &text);
bool EndText(SynthState &s);
// Appends one dit (keyed or silent) to the output and counts it.
void EmitSegment(SynthState &s, bool keyed);

// The 44-byte RIFF/WAVE header of 16-bit mono PCM.
constexpr std::size_t kWavHeaderBytes = 44;
void FormatWavHeader(unsigned char (&header)[kWavHeaderBytes], uint32_t sampleRate, uint32_t samples);
// The largest sample count a WAV's 32-bit sizes can hold.
constexpr int64_t kMaxWavSamples = (int64_t{0xFFFFFFFF} - 36) / 2;

} // namespace tolvane::synth
