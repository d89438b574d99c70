// SPDX-License-Identifier: MIT
// The module loader over dlopen, dlsym and dlclose.
#include "module_loader.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "codepage.h"

namespace tolvane::loader {
namespace {

constexpr std::string_view kSystemFolderPrefix = "\\Windows\\";
constexpr std::string_view kLibrarySuffix = ".dll";

// The absolute folder this library was loaded from, without a trailing '/';
// empty when it could not be found. dladdr gives the name the library was
// loaded by, which may be relative ("./libTolvaneMorseLoader.so", or through
// LD_LIBRARY_PATH=.); it is resolved once, while the loader is being loaded
// and the working directory is still the one that name was meant for, so
// that a host changing directory later cannot redirect the loader to a
// library planted in the new one.
char gLoaderFolder[PATH_MAX];

__attribute__((constructor)) void FindLoaderFolder() noexcept {
    Dl_info info{};
    char resolved[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(&FindLoaderFolder), &info) == 0 || info.dli_fname == nullptr ||
        realpath(info.dli_fname, resolved) == nullptr) {
        return;
    }
    char *lastSlash = std::strrchr(resolved, '/');
    if (lastSlash != nullptr) {
        *lastSlash = '\0';
        std::memcpy(gLoaderFolder, resolved, static_cast<std::size_t>(lastSlash - resolved) + 1);
    }
}

bool IsPlainName(std::string_view name) noexcept {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." &&
           name != "..";
}

// "\Windows\NAME.dll" -> "<system folder>/libNAME.so". Anything else is
// no library path here.
bool MapLibraryPath(const char *path, char (&mapped)[PATH_MAX]) noexcept {
    const std::string_view p = path;
    if (p.size() <= kSystemFolderPrefix.size() + kLibrarySuffix.size() ||
        p.substr(0, kSystemFolderPrefix.size()) != kSystemFolderPrefix ||
        p.substr(p.size() - kLibrarySuffix.size()) != kLibrarySuffix) {
        return false;
    }
    const std::string_view name = p.substr(kSystemFolderPrefix.size(),
                                           p.size() - kSystemFolderPrefix.size() - kLibrarySuffix.size());
    if (!IsPlainName(name) || gLoaderFolder[0] != '/') {
        return false;
    }
    const int length = std::snprintf(mapped, PATH_MAX, "%s/lib%.*s.so", gLoaderFolder, static_cast<int>(name.size()),
                                     name.data());
    return length > 0 && length < PATH_MAX;
}

} // namespace

ModuleHandle LoadLibraryW(const char16_t *path) noexcept {
    char narrow[PATH_MAX];
    char mapped[PATH_MAX];
    if (path == nullptr || !Utf16ToUtf8(path, narrow, sizeof narrow) || !MapLibraryPath(narrow, mapped)) {
        return nullptr;
    }
    return dlopen(mapped, RTLD_NOW | RTLD_LOCAL);
}

void *GetProcAddressW(ModuleHandle module, const char16_t *name) noexcept {
    char narrow[256];
    if (module == nullptr || name == nullptr || !Utf16ToUtf8(name, narrow, sizeof narrow)) {
        return nullptr;
    }
    return dlsym(module, narrow);
}

void FreeLibrary(ModuleHandle module) noexcept {
    if (module != nullptr) {
        dlclose(module);
    }
}

} // namespace tolvane::loader
