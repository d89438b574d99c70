// SPDX-License-Identifier: MIT
// The C interface of the decoder library: argument checks, conversions and
// the one place where an exception turns into a result code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "units.h"
#include "TolvaneMorseDecode.h"
#include "decoder.h"
#include "iq_skimmer.h"
#include "skimmer.h"

// Runs the Morse decoder and the two band skimmers behind opaque handles that C callers create,
// feed, read and destroy. A call checks its arguments first, then does work that may throw inside
// Guarded, which turns exceptions into result codes. Functions that return a count or a length
// give their refusals as negated codes, the others as plain ones. Text and spots wait inside the
// decoder or skimmer until a read copies them out and drops them. A decoder's first accepted feed
// fixes its kind of input and closes its options, until a reset builds a new decoder from the same
// settings.
struct MorseDecoder {
    explicit MorseDecoder(const tolvane::decode::DecoderSettings &settings)
        : decoder(std::make_unique<tolvane::decode::Decoder>(settings)) {}
    // Rebuilt whole by a reset: a new decoder is the state Create leaves.
    std::unique_ptr<tolvane::decode::Decoder> decoder;
    // At most one of these two is true: the first accepted feed sets its own, a feed of the other
    // kind is then refused, and a reset clears both.
    bool samples = false;
    bool decisions = false;
};

namespace {

// Asked of samples only, when they are fed. A decoder may be created at a lower rate, since that
// rate may count keying decisions per second.
constexpr int32_t kLowestRate = 4000;
constexpr int32_t kLowestSkimRate = 8000;
constexpr int32_t kHighestRate = 192000;
constexpr int32_t kHighestIqRate = 3200000; // an RTL-SDR's fastest
constexpr int32_t kMostThreads = 64;
// Samples converted at a time, small enough for the block to live on the stack.
constexpr std::size_t kConvertBlock = 1024;

// The refusals every feed and read shares: no handle, no data (or room)
// for a count, a negative count.
int32_t CheckArguments(const void *handle, const void *data, int32_t count) {
    // A null pointer is allowed with a count of 0, so an empty feed or a read with no room is not
    // refused here. Null data with a negative count falls through to the count's own refusal.
    if (handle == nullptr || (data == nullptr && count > 0)) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return count < 0 ? TOLVANE_MORSE_DECODE_BAD_COUNT : TOLVANE_MORSE_DECODE_OK;
}

// Checks a feed and notes what kind of input the decoder now takes.
int32_t CheckFeed(MorseDecoder *decoder, const void *data, int32_t count, bool decisions) {
    // The shared check comes first because the lines below look inside the handle.
    if (const int32_t refused = CheckArguments(decoder, data, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    // Looks at the flag of the other kind: a feed of decisions is refused once samples were taken,
    // and the other way round.
    if (decisions ? decoder->samples : decoder->decisions) {
        return TOLVANE_MORSE_DECODE_MIXED_INPUT;
    }
    // A decoder created at 1000 per second takes decisions but is refused here for samples. The
    // flag is not set yet, so it can still be fed decisions afterwards.
    if (!decisions && decoder->decoder->settings().sampleRate < kLowestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    (decisions ? decoder->decisions : decoder->samples) = true;
    // The flag is set before the feed itself runs, and by an empty feed too, so even a count of 0
    // settles the kind of input and closes the options.
    return TOLVANE_MORSE_DECODE_OK;
}

// Runs the part of a call that may throw, since an exception must not cross into a C caller. It
// undoes nothing: work that replaces something has to build the new one before it lets go of the
// old.
template <typename Work>
int32_t Guarded(Work work) noexcept {
    try {
        work();
        return TOLVANE_MORSE_DECODE_OK;
    } catch (const std::bad_alloc &) {
        return TOLVANE_MORSE_DECODE_NO_MEMORY;
    } catch (...) {
        return TOLVANE_MORSE_DECODE_NO_MEMORY; // nothing else is thrown inside
    }
}

// 16-bit samples as floats of full scale 1, a block at a time.
template <typename Feed>
void ForEachConverted(const int16_t *samples, int32_t count, Feed feed) {
    float block[kConvertBlock];
    for (int32_t done = 0; done < count;) {
        // The last block is whatever is left: 2500 samples go as 1024, 1024 and 452. A count of 0
        // never enters the loop, so feed is not called.
        const auto n = std::min<std::size_t>(kConvertBlock, static_cast<std::size_t>(count - done));
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1, so no 16-bit
            // value goes beyond full scale.
            block[i] = samples[static_cast<std::size_t>(done) + i] * (1.0f / 32768.0f);
        }
        feed(block, n);
        done += static_cast<int32_t>(n);
    }
}

// A UTF-8 prefix of at most `limit` bytes that does not cut a character.
std::size_t WholeCharacters(std::string_view text, std::size_t limit) {
    // Besides being the quick answer, this makes sure that text[limit] below is a byte of the
    // text.
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a character, so a cut in front of one would split it.
    // For a one-byte letter followed by a two-byte one and a limit of 2, text[2] is a continuation
    // byte and the end moves back to 1. The result is 0 when even the first character does not
    // fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

// Copies the whole characters of `pending` that fit in `capacity` with a
// terminator; `take` then drops the bytes copied. Waiting text with no room
// for its first character is -207, so that a caller's loop does not stop
// as if there were no text.
template <typename Take>
int32_t TakeText(std::string_view pending, char *text, int32_t capacity, Take take) {
    // Ended at once, so that the caller holds an empty string on the early returns below as well.
    if (capacity > 0) {
        text[0] = '\0';
    }
    // Asked before the room is, so that a read with no capacity returns 0 when nothing waits and a
    // refusal when something does.
    if (pending.empty()) {
        return 0;
    }
    // One byte of the capacity is kept for the terminator. A capacity of 1 therefore leaves a
    // limit of 0 and ends in the refusal below when text waits.
    const std::size_t length =
        capacity > 0 ? WholeCharacters(pending, static_cast<std::size_t>(capacity) - 1) : 0;
    if (length == 0) {
        return -TOLVANE_MORSE_DECODE_NO_ROOM;
    }
    std::copy_n(pending.begin(), length, text);
    text[length] = '\0';
    // Comes after the copy because it erases from the string that pending looks into. Pending must
    // not be read from here on.
    take(length);
    return static_cast<int32_t>(length);
}

// The size a caller gave a struct it wants filled, or 0 when it cannot be
// one (smaller than the size member itself).
std::size_t StructRoom(int32_t size) {
    // A size of exactly four bytes is accepted and leaves room for the size member alone. Negative
    // sizes give 0 too, before the cast could turn them into huge ones.
    return size < static_cast<int32_t>(sizeof(int32_t)) ? 0 : static_cast<std::size_t>(size);
}

// Fills the first `room` bytes of a caller's struct from `full` (this
// library's own version of it), all but the size the caller set.
template <typename Struct>
void FillStruct(const Struct &full, void *destination, std::size_t room) {
    // The structs filled here begin with their int32_t size. Room must be at least that much, as
    // StructRoom ensures, or the subtraction below would wrap around. A caller's shorter struct
    // gets only the leading members, and the part of a longer one beyond this library's struct is
    // left untouched.
    const std::size_t skip = sizeof(int32_t);
    std::memcpy(static_cast<char *>(destination) + skip, reinterpret_cast<const char *>(&full) + skip,
                std::min(room, sizeof(Struct)) - skip);
}

// An option a host may set by key, with its range.
struct Option {
    // Matched whole and by exact case.
    const char *key;
    double lowest;
    double highest;
    bool zeroToFind; // 0 is taken too, meaning "find it"
    // A pointer to a member of type double, so that one table and one assignment serve all the
    // options. The alphabet is held as a double in the settings for this to work.
    double tolvane::decode::DecoderSettings::*setting;

    // Both comparisons are false for NaN, so it is refused. For the tone and the speed 0 lies
    // outside the range and passes only through zeroToFind.
    bool Accepts(double value) const { return (value >= lowest && value <= highest) || (zeroToFind && value == 0); }
};

// Alphabet numbers pass from the caller to the decoder without translation, so the two lists must
// agree, or a caller would silently get another table.
static_assert(static_cast<int>(tolvane::morse::Alphabet::kLatin) == TOLVANE_MORSE_ALPHABET_LATIN &&
                  static_cast<int>(tolvane::morse::Alphabet::kCyrillic) == TOLVANE_MORSE_ALPHABET_CYRILLIC &&
                  static_cast<int>(tolvane::morse::Alphabet::kGreek) == TOLVANE_MORSE_ALPHABET_GREEK &&
                  static_cast<int>(tolvane::morse::Alphabet::kHebrew) == TOLVANE_MORSE_ALPHABET_HEBREW &&
                  static_cast<int>(tolvane::morse::Alphabet::kArabic) == TOLVANE_MORSE_ALPHABET_ARABIC &&
                  static_cast<int>(tolvane::morse::Alphabet::kWabun) == TOLVANE_MORSE_ALPHABET_WABUN,
              "the alphabets' numbers are the header's");

// Create checks its tone and speed against these same two options, so a value it accepts is one
// that MorseDecoderSetOption accepts too.
constexpr Option kTone{"tone", tolvane::dsp::kLowestTone, tolvane::dsp::kHighestTone, true,
                       &tolvane::decode::DecoderSettings::toneHz};
constexpr Option kWpm{"wpm", tolvane::dsp::kMinWpm, tolvane::dsp::kMaxWpm, true, &tolvane::decode::DecoderSettings::wpm};
constexpr Option kMaxDrift{"max-drift", 0, 1000, false, &tolvane::decode::DecoderSettings::maxDriftHz};
constexpr Option kAlphabet{"alphabet", TOLVANE_MORSE_ALPHABET_LATIN, TOLVANE_MORSE_ALPHABET_WABUN, false,
                           &tolvane::decode::DecoderSettings::alphabet};
// Holds pointers to the named options rather than copies, so that an entry found here can be
// compared with &kAlphabet by address.
constexpr const Option *kOptions[] = {&kTone, &kWpm, &kMaxDrift, &kAlphabet};

} // namespace

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderCreate(int32_t sampleRate, float toneHz, float wpm,
                                                        MorseDecoder **decoder) noexcept {
    if (decoder == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *decoder = nullptr;
    // Only the widest range is checked here, as it is not known yet whether samples or decisions
    // will come. The lower limit for samples waits for the first feed.
    if (sampleRate < 1 || sampleRate > kHighestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    if (!kTone.Accepts(toneHz) || !kWpm.Accepts(wpm)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    tolvane::decode::DecoderSettings settings;
    settings.sampleRate = sampleRate;
    settings.toneHz = toneHz;
    settings.wpm = wpm;
    // The handle was set to null above and is assigned only once the constructor has finished, so
    // a failure leaves the caller with null.
    return Guarded([&] { *decoder = new MorseDecoder(settings); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeed(MorseDecoder *decoder, const int16_t *samples,
                                                      int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, samples, count, false); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    // The blocks are fed one after another as one stream. If memory runs out partway, the blocks
    // already fed are not taken back.
    return Guarded([&] {
        ForEachConverted(samples, count, [&](const float *block, std::size_t n) { decoder->decoder->FeedSamples(block, n); });
    });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeedFloat(MorseDecoder *decoder, const float *samples,
                                                           int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, samples, count, false); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    return Guarded([&] { decoder->decoder->FeedSamples(samples, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeedDecisions(MorseDecoder *decoder, const uint8_t *decisions,
                                                               int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, decisions, count, true); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    return Guarded([&] { decoder->decoder->FeedDecisions(decisions, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFlush(MorseDecoder *decoder) noexcept {
    if (decoder == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    // Leaves the input flags alone: after a flush options are still refused if something was fed,
    // until a reset.
    return Guarded([&] { decoder->decoder->Flush(); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderRead(MorseDecoder *decoder, char *text, int32_t capacity) noexcept {
    if (const int32_t refused = CheckArguments(decoder, text, capacity); refused != TOLVANE_MORSE_DECODE_OK) {
        // Negated, since a result above zero is the number of bytes read.
        return -refused;
    }
    tolvane::decode::Decoder &d = *decoder->decoder;
    return TakeText(d.pendingText(), text, capacity, [&](std::size_t taken) { d.TakeText(taken); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderReadTimed(MorseDecoder *decoder, char *text, int32_t capacity,
                                                           int64_t *position) noexcept {
    if (const int32_t refused = CheckArguments(decoder, text, capacity); refused != TOLVANE_MORSE_DECODE_OK) {
        return -refused;
    }
    if (position == nullptr) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *position = -1;
    tolvane::decode::Decoder &d = *decoder->decoder;
    const std::string_view pending = d.pendingText();
    // Gives out one line at most, its newline included, so that a position belongs to a single
    // line. With a newline at index 3 the line is 4 bytes long; with none it is all that waits.
    // For empty text both values are the largest size_t, and adding 1 wraps to 0, which gives an
    // empty line.
    const std::string_view line = pending.substr(0, std::min(pending.find('\n'), pending.size() - 1) + 1);
    return TakeText(line, text, capacity, [&](std::size_t taken) {
        *position = d.pendingTextStart(taken);
        // Goes after the position is looked up, because taking the text drops the timing of those
        // characters with it. Where nothing is taken this does not run and the position stays -1.
        d.TakeText(taken);
    });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderGetStatus(const MorseDecoder *decoder,
                                                           MorseDecoderStatus *status) noexcept {
    if (decoder == nullptr || status == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    // The caller must set the size before the call: it tells how much of the struct may be
    // written.
    const std::size_t room = StructRoom(status->size);
    if (room == 0) {
        return TOLVANE_MORSE_DECODE_BAD_SIZE;
    }
    const tolvane::decode::DecoderStatus s = decoder->decoder->Status();
    // Filled by position, so the values must stand in the order the header declares the members.
    const MorseDecoderStatus full{static_cast<int32_t>(sizeof(MorseDecoderStatus)),
                                  static_cast<float>(s.wpm),
                                  static_cast<float>(s.toneHz),
                                  static_cast<float>(s.levelDbfs),
                                  static_cast<float>(s.snrDb),
                                  s.keyDown ? 1 : 0,
                                  s.signalFound ? 1 : 0,
                                  s.badSamples};
    FillStruct(full, status, room);
    return TOLVANE_MORSE_DECODE_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderSetOption(MorseDecoder *decoder, const char *key,
                                                           double value) noexcept {
    if (decoder == nullptr || key == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const Option *o) { return std::string_view(key) == o->key; });
    if (found == std::end(kOptions)) {
        return TOLVANE_MORSE_DECODE_UNKNOWN_OPTION;
    }
    const Option *option = *found;
    // The range alone would let through a fraction such as 1.5 for the alphabet, which names no
    // table, so only whole numbers pass.
    if (!option->Accepts(value) || (option == &kAlphabet && value != std::floor(value))) { // an alphabet's number
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    // A change rebuilds the decoder, which would lose what it has heard and the text not yet read.
    // It is therefore allowed only before the first feed or after a reset.
    if (decoder->samples || decoder->decisions) {
        return TOLVANE_MORSE_DECODE_ALREADY_STARTED;
    }
    tolvane::decode::DecoderSettings settings = decoder->decoder->settings();
    settings.*(option->setting) = value;
    // The new decoder is complete before the assignment destroys the old one, so when memory runs
    // out the old one stays with its former settings.
    return Guarded([&] { decoder->decoder = std::make_unique<tolvane::decode::Decoder>(settings); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderReset(MorseDecoder *decoder) noexcept {
    if (decoder == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return Guarded([&] {
        // Keeps the tone, speed and other options but drops text not yet read. The flags are
        // cleared only after the new decoder exists, so a failed reset changes nothing.
        decoder->decoder = std::make_unique<tolvane::decode::Decoder>(decoder->decoder->settings());
        decoder->samples = false;
        decoder->decisions = false;
    });
}

// Null is accepted, as deleting a null pointer does nothing.
extern "C" TOLVANE_MORSE_API void MorseDecoderDestroy(MorseDecoder *decoder) noexcept { delete decoder; }

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderVersion(void) noexcept { return TOLVANE_MORSE_VERSION_NUMBER; }

// ---- The skimmer

struct MorseSkimmer {
    // Build runs in the constructor's body, after the members declared below have their starting
    // values, so it already sees one thread and the Latin alphabet.
    MorseSkimmer(double rate, double low, double high) : rate(rate), low(low), high(high) { Build(); }
    // An I/Q band around `centerHz`.
    MorseSkimmer(double rate, double centerHz) : rate(rate), centerHz(centerHz), iqInput(true) { Build(); }
    // Made anew (by a reset too).
    void Build() {
        audio = nullptr;
        iq = nullptr;
        if (iqInput) {
            // Threads and alphabet are handed over again each time, because a skimmer just made
            // knows nothing of what was set on the one before.
            auto made = std::make_unique<tolvane::decode::IqSkimmer>(rate);
            made->SetThreads(static_cast<std::size_t>(threads));
            made->SetAlphabet(alphabet);
            iq = made.get();
            skimmer = std::move(made);
        } else {
            auto made = std::make_unique<tolvane::decode::Skimmer>(rate, low, high);
            made->SetAlphabet(alphabet);
            audio = made.get();
            skimmer = std::move(made);
        }
    }
    double rate;
    double low = 0;
    double high = 0;
    double centerHz = 0; // what a signal's tone is counted from: 0 for audio
    // Decides for good which of the two skimmers Build makes, and so which feeds are taken.
    bool iqInput = false;
    int32_t threads = 1; // kept by a reset
    double alphabet = TOLVANE_MORSE_ALPHABET_LATIN; // kept by a reset
    std::unique_ptr<tolvane::decode::BandSkimmer> skimmer;
    tolvane::decode::Skimmer *audio = nullptr; // the same one, as what it takes
    tolvane::decode::IqSkimmer *iq = nullptr;
};

namespace {

// The signals a caller sees, low tone first; null for an id not listed.
std::vector<tolvane::decode::SkimmedSignal *> Listed(const MorseSkimmer *skimmer) {
    // The pointers lead into the skimmer itself, so the list is for use at once, before anything
    // more is fed or the skimmer is rebuilt.
    std::vector<tolvane::decode::SkimmedSignal *> listed;
    tolvane::decode::BandSkimmer &s = *skimmer->skimmer;
    for (std::size_t i = 0; i < s.size(); ++i) {
        tolvane::decode::SkimmedSignal &signal = s.signal(i);
        // A signal that has stopped stays listed while it has text to read, and drops out once
        // that is taken. One that is not plausible is hidden even if it has text.
        if (signal.Plausible() && (signal.active || !signal.text.empty())) {
            listed.push_back(&signal);
        }
    }
    std::sort(listed.begin(), listed.end(), [](const auto *a, const auto *b) { return a->toneHz < b->toneHz; });
    return listed;
}

} // namespace

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerCreate(int32_t sampleRate, float lowHz, float highHz,
                                                        MorseSkimmer **skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *skimmer = nullptr;
    if (sampleRate < kLowestSkimRate || sampleRate > kHighestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    // Written as the negation of what is wanted, so that a NaN in either frequency is refused. The
    // upper edge must lie strictly below half the sample rate: at 8000 it has to be under 4000 Hz.
    if (!(lowHz >= tolvane::decode::Decoder::kLowestTone && highHz > lowHz &&
          highHz <= tolvane::decode::Skimmer::kHighestTone && highHz < sampleRate / 2.0f)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    return Guarded([&] { *skimmer = new MorseSkimmer(sampleRate, lowHz, highHz); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFeedFloat(MorseSkimmer *skimmer, const float *samples,
                                                           int32_t count) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, samples, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    // An I/Q skimmer has no audio side, so real samples are refused rather than read as pairs.
    if (skimmer->audio == nullptr) {
        return TOLVANE_MORSE_DECODE_MIXED_INPUT;
    }
    return Guarded([&] { skimmer->audio->FeedSamples(samples, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFeed(MorseSkimmer *skimmer, const int16_t *samples,
                                                      int32_t count) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, samples, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    if (skimmer->audio == nullptr) {
        return TOLVANE_MORSE_DECODE_MIXED_INPUT;
    }
    return Guarded([&] {
        ForEachConverted(samples, count, [&](const float *block, std::size_t n) { skimmer->audio->FeedSamples(block, n); });
    });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFlush(MorseSkimmer *skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return Guarded([&] { skimmer->skimmer->Flush(); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerSignals(const MorseSkimmer *skimmer, MorseSkimmerSignal *signals,
                                                         int32_t capacity) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, signals, capacity); refused != TOLVANE_MORSE_DECODE_OK) {
        return -refused;
    }
    // The first element's size speaks for the whole array. With no capacity there may be no array
    // to read, so this library's own size stands in and the call just counts the signals.
    const int32_t size = capacity > 0 ? signals[0].size : static_cast<int32_t>(sizeof(MorseSkimmerSignal));
    const std::size_t room = StructRoom(size);
    if (room == 0) {
        return -TOLVANE_MORSE_DECODE_BAD_SIZE;
    }
    try {
        const auto listed = Listed(skimmer);
        // Fills no more than the capacity but returns how many there are: with room for 2 and 5
        // listed, two are filled and 5 comes back, so the caller can tell that some were left out.
        for (std::size_t i = 0; i < listed.size() && static_cast<int32_t>(i) < capacity; ++i) {
            const tolvane::decode::SkimmedSignal &s = *listed[i];
            const MorseSkimmerSignal full{static_cast<int32_t>(sizeof(MorseSkimmerSignal)),
                                          s.id,
                                          static_cast<float>(s.toneHz),
                                          static_cast<float>(s.status.wpm),
                                          static_cast<float>(s.status.snrDb),
                                          s.active ? 1 : 0,
                                          static_cast<int32_t>(s.text.size()),
                                          skimmer->centerHz + s.toneHz};
            // The caller's elements are `room` bytes apart.
            void *element = reinterpret_cast<char *>(signals) + i * room;
            // FillStruct leaves the size member out, so it is written here. The caller need set it
            // only in the first element. It is copied as bytes because a distance of `room` need
            // not keep the elements aligned.
            std::memcpy(element, &size, sizeof size);
            FillStruct(full, element, room);
        }
        return static_cast<int32_t>(listed.size());
    } catch (...) {
        return -TOLVANE_MORSE_DECODE_NO_MEMORY;
    }
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerRead(MorseSkimmer *skimmer, int32_t id, char *text,
                                                      int32_t capacity) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, text, capacity); refused != TOLVANE_MORSE_DECODE_OK) {
        return -refused;
    }
    for (std::size_t i = 0; i < skimmer->skimmer->size(); ++i) {
        tolvane::decode::SkimmedSignal &signal = skimmer->skimmer->signal(i);
        // A signal need not be active to be read, so the last text of one that has stopped can
        // still be fetched.
        if (signal.id == id && signal.Plausible()) {
            return TakeText(signal.text, text, capacity, [&](std::size_t taken) { signal.text.erase(0, taken); });
        }
    }
    // An id that is not found reads like a signal with nothing waiting: the result is 0 and the
    // text is empty.
    return TakeText({}, text, capacity, [](std::size_t) {});
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerGetStatus(const MorseSkimmer *skimmer,
                                                           MorseSkimmerStatus *status) noexcept {
    if (skimmer == nullptr || status == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    const std::size_t room = StructRoom(status->size);
    if (room == 0) {
        return TOLVANE_MORSE_DECODE_BAD_SIZE;
    }
    // Bad samples are counted for audio only; an I/Q skimmer reports 0.
    const MorseSkimmerStatus full{static_cast<int32_t>(sizeof(MorseSkimmerStatus)),
                                  skimmer->audio != nullptr ? skimmer->audio->badSamples() : 0};
    FillStruct(full, status, room);
    return TOLVANE_MORSE_DECODE_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerReset(MorseSkimmer *skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    // Rate, band, threads and alphabet are members of the handle rather than of the skimmer, so
    // the new one starts with the same values.
    return Guarded([&] { skimmer->Build(); });
}

extern "C" TOLVANE_MORSE_API void MorseSkimmerDestroy(MorseSkimmer *skimmer) noexcept { delete skimmer; }

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerTakeSpot(MorseSkimmer *skimmer, MorseSkimmerSpot *spot) noexcept {
    if (skimmer == nullptr || spot == nullptr) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    const std::size_t room = StructRoom(spot->size);
    if (room == 0) {
        return -TOLVANE_MORSE_DECODE_BAD_SIZE;
    }
    // The result is 1 for a spot taken, 0 for none waiting and negative for a refusal, so a caller
    // can loop while it is above zero.
    auto &spots = skimmer->skimmer->spots();
    if (spots.empty()) {
        return 0;
    }
    const tolvane::decode::SkimmedSpot &s = spots.front();
    MorseSkimmerSpot taken{};
    taken.id = s.id;
    // Copies one byte less than the array holds. As the struct was zeroed, the text is always
    // terminated, and a longer one is cut.
    s.call.call.copy(taken.call, sizeof taken.call - 1);
    s.call.kind.copy(taken.kind, sizeof taken.kind - 1);
    taken.toneHz = static_cast<float>(s.toneHz);
    taken.wpm = static_cast<float>(s.wpm);
    taken.snrDb = static_cast<float>(s.snrDb);
    taken.seconds = s.seconds;
    // Added up as doubles, because a float near 14 MHz has steps of a whole hertz and would lose
    // the fraction. For audio the centre is 0 and this equals the tone.
    taken.frequencyHz = skimmer->centerHz + s.toneHz;
    FillStruct(taken, spot, room);
    // Last, since `s` refers to this very element.
    spots.erase(spots.begin());
    return 1;
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerCreateIq(int32_t sampleRate, double centerHz,
                                                          MorseSkimmer **skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *skimmer = nullptr;
    if (sampleRate < kLowestSkimRate || sampleRate > kHighestIqRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    // Zero is allowed as a centre, and signals are then counted from 0. NaN and infinities are
    // refused, as they would spoil each frequency reported.
    if (!(std::isfinite(centerHz) && centerHz >= 0)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    return Guarded([&] { *skimmer = new MorseSkimmer(sampleRate, centerHz); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFeedIq(MorseSkimmer *skimmer, const float *iq,
                                                        int32_t pairs) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, iq, pairs); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    if (skimmer->iq == nullptr) {
        return TOLVANE_MORSE_DECODE_MIXED_INPUT;
    }
    // The count is in pairs, so the array holds twice as many floats.
    return Guarded([&] { skimmer->iq->FeedIq(iq, static_cast<std::size_t>(pairs)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerSetAlphabet(MorseSkimmer *skimmer, int32_t alphabet) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    if (alphabet < TOLVANE_MORSE_ALPHABET_LATIN || alphabet > TOLVANE_MORSE_ALPHABET_WABUN) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    // Kept for the next Build as well as passed on below. Unlike the decoder's option this may be
    // set after feeding has begun, since the skimmer is not rebuilt for it.
    skimmer->alphabet = alphabet;
    if (skimmer->iq != nullptr) {
        skimmer->iq->SetAlphabet(alphabet);
    } else {
        skimmer->audio->SetAlphabet(alphabet);
    }
    return TOLVANE_MORSE_DECODE_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerSetThreads(MorseSkimmer *skimmer, int32_t threads) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    // An audio skimmer accepts only 1, which changes nothing; more threads are for I/Q input.
    if (threads < 1 || threads > kMostThreads || (skimmer->iq == nullptr && threads > 1)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    skimmer->threads = threads;
    if (skimmer->iq != nullptr) {
        skimmer->iq->SetThreads(static_cast<std::size_t>(threads));
    }
    return TOLVANE_MORSE_DECODE_OK;
}
