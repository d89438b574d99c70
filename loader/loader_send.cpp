// SPDX-License-Identifier: MIT
// MorseLoaderSend: the synthesiser, bound for one call.
#include <mutex>

#include "TolvaneMorseLoader.h"
#include "module_loader.h"

namespace tolvane::loader {
namespace {

constexpr char16_t kLibraryPath[] = u"\\Windows\\TolvaneMorseWav.dll";
constexpr char16_t kEntryName[] = u"TexttoMorseWAV";
constexpr int kCopyUnits = TOLVANE_MORSE_LOADER_MAX_UNITS + 1;

using TextToWav = int32_t (*)(const char16_t *, const char16_t *, int32_t) noexcept;

// Copies `source` with its terminator; false, and nothing copied that
// could be taken for the whole, when it does not fit.
bool CopyWhole(const char16_t *source, char16_t (&copy)[kCopyUnits]) noexcept {
    for (int i = 0; i < kCopyUnits; ++i) {
        copy[i] = source[i];
        if (source[i] == u'\0') {
            return true;
        }
    }
    copy[0] = u'\0';
    return false;
}

// One send at a time: loading, the call and unloading of one send do not
// interleave with another's.
std::mutex gSendMutex;

} // namespace
} // namespace tolvane::loader

extern "C" TOLVANE_MORSE_API int32_t MorseLoaderSend(const char16_t *text, const char16_t *filename,
                                                     int32_t wpm) noexcept {
    using namespace tolvane::loader;
    if (text == nullptr || filename == nullptr) {
        return TOLVANE_MORSE_LOADER_NULL_ARGUMENT;
    }
    char16_t textCopy[kCopyUnits];
    char16_t filenameCopy[kCopyUnits];
    if (!CopyWhole(text, textCopy)) {
        return TOLVANE_MORSE_LOADER_TEXT_TOO_LONG;
    }
    if (!CopyWhole(filename, filenameCopy)) {
        return TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG;
    }
    const std::lock_guard<std::mutex> lock(gSendMutex);
    ModuleHandle synthesiser = LoadLibraryW(kLibraryPath);
    if (synthesiser == nullptr) {
        return TOLVANE_MORSE_LOADER_NOT_LOADED;
    }
    const auto send = reinterpret_cast<TextToWav>(GetProcAddressW(synthesiser, kEntryName));
    if (send == nullptr) {
        FreeLibrary(synthesiser);
        return TOLVANE_MORSE_LOADER_NO_ENTRY;
    }
    const int32_t result = send(textCopy, filenameCopy, wpm);
    FreeLibrary(synthesiser);
    return result;
}
