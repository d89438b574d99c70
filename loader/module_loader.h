// SPDX-License-Identifier: MIT
// Run-time binding of a library by path, in the manner of the classic
// module loader. Paths of the form "\Windows\NAME.dll" name a library in the
// system library folder, which here is the folder holding this library:
// they map to <that folder>/libNAME.so.
#pragma once

namespace tolvane::loader {

using ModuleHandle = void *;

// Loads the library `path` names by its absolute file path (never through
// the library search path), symbols bound now and kept local. Returns null
// when it cannot.
ModuleHandle LoadLibraryW(const char16_t *path) noexcept;

// The address of the export `name` of `module`, or null.
void *GetProcAddressW(ModuleHandle module, const char16_t *name) noexcept;

// Releases `module`; its state goes when no other holder remains.
void FreeLibrary(ModuleHandle module) noexcept;

} // namespace tolvane::loader
