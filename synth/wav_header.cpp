// The RIFF/WAVE container: a 44-byte header for 16-bit mono PCM.
#include "synth_internal.h"

namespace tolvane::synth {
namespace {

constexpr std::size_t kHeaderBytes = 44;

unsigned char *PutTag(unsigned char *p, const char (&tag)[5]) noexcept {
    for (int i = 0; i < 4; ++i) {
        *p++ = static_cast<unsigned char>(tag[i]);
    }
    return p;
}

unsigned char *PutLittleEndian(unsigned char *p, uint32_t value, int bytes) noexcept {
    for (int i = 0; i < bytes; ++i) {
        *p++ = static_cast<unsigned char>(value >> (8 * i));
    }
    return p;
}

} // namespace

void WriteWavHeader() noexcept {
    const SynthState &s = gSynthState;
    const auto sampleRate = static_cast<uint32_t>(s.samplesPerSecond);
    // 32-bit arithmetic, as the container's size fields are.
    const uint32_t dataBytes = static_cast<uint32_t>(s.sampleCount) * 2U;

    unsigned char header[kHeaderBytes];
    unsigned char *p = PutTag(header, "RIFF");
    p = PutLittleEndian(p, dataBytes + 36U, 4);
    p = PutTag(p, "WAVE");
    p = PutTag(p, "fmt ");
    p = PutLittleEndian(p, 16, 4); // size of the format block
    p = PutLittleEndian(p, 1, 2);  // PCM
    p = PutLittleEndian(p, 1, 2);  // mono
    p = PutLittleEndian(p, sampleRate, 4);
    p = PutLittleEndian(p, sampleRate * 2U, 4); // byte rate
    p = PutLittleEndian(p, 2, 2);               // block align
    p = PutLittleEndian(p, 16, 2);              // bits per sample
    p = PutTag(p, "data");
    PutLittleEndian(p, dataBytes, 4);
    std::fwrite(header, 1, kHeaderBytes, s.output);
}

} // namespace tolvane::synth
