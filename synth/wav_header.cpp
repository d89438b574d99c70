// SPDX-License-Identifier: MIT
// The RIFF/WAVE container: a 44-byte header for 16-bit mono PCM.
#include "engine.h"

namespace tolvane::synth {
namespace {

unsigned char *PutTag(unsigned char *p, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        *p++ = static_cast<unsigned char>(tag[i]);
    }
    return p;
}

unsigned char *PutLittleEndian(unsigned char *p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *p++ = static_cast<unsigned char>(value >> (8 * i));
    }
    return p;
}

} // namespace

void FormatWavHeader(unsigned char (&header)[kWavHeaderBytes], uint32_t sampleRate, uint32_t samples) {
    // 32-bit arithmetic, as the container's size fields are.
    const uint32_t dataBytes = samples * 2U;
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
}

} // namespace tolvane::synth
