#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and builds hosts against it, as a
# user would: a C host through pkg-config, a CMake host through
# find_package(TolvaneMorse). Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name TolvaneMorseLoader.pc)")
libdir=$(dirname "$pcdir")

export PKG_CONFIG_PATH=$pcdir
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/tests/install_host.c" -o "$work/host" \
   $(pkg-config --cflags --libs TolvaneMorseLoader)

out=$(LD_LIBRARY_PATH=$libdir "$work/host" paris "$work/loader.wav")
[[ $out == *"result 999" ]] || fail "send through the installed loader: $out"
[[ $(stat -c %s "$work/loader.wav") == 48044 ]] || fail "loader.wav has the wrong size"

cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/tests/install_decode_host.c" -o "$work/decode-host" \
   $(pkg-config --cflags --libs TolvaneMorseDecode)
out=$(LD_LIBRARY_PATH=$libdir "$work/decode-host")
[[ $out == "decoded PARIS"* ]] || fail "decode through the installed decoder: $out"

"$prefix/bin/tolvane-morse" send --loader paris "$work/tool.wav" >/dev/null
[[ $("$prefix/bin/tolvane-morse" decode "$work/tool.wav") == PARIS ]] || fail "the installed tool does not decode"
cmp "$work/loader.wav" "$work/tool.wav" || fail "the installed tool wrote another file"

bash "$source/tests/check_runpath.sh" "$prefix" >/dev/null || fail "an installed search path is not absolute"
if command -v man >/dev/null; then
  MANWIDTH=80 man -M "$prefix/share/man" MorseSkimmerCreate 2>/dev/null | grep -q "MorseSkimmerCreate(" ||
    fail "man MorseSkimmerCreate finds nothing in the installed pages"
fi

for f in share/man/man1/tolvane-morse.1 share/man/man3/tolvane-morse.3 include/TolvaneMorseVersion.h \
         share/bash-completion/completions/tolvane-morse share/zsh/vendor-completions/_tolvane-morse; do
  [[ -f $prefix/$f ]] || fail "not installed: $f"
done

# find_package with and without components; an unknown one is not found.
cmake_host() { # COMPONENTS-ARGUMENTS...
  rm -rf "$work/cmake-host"
  mkdir "$work/cmake-host"
  cat >"$work/cmake-host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(TolvaneMorse 1 REQUIRED $*)
add_executable(host host.c)
target_link_libraries(host PRIVATE TolvaneMorse::Loader)
CMAKE
  cp "$source/tests/install_host.c" "$work/cmake-host/host.c"
  cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1 &&
    cmake --build "$work/cmake-host/build" >/dev/null
}
for components in "" "COMPONENTS Loader" "COMPONENTS Wav AudioDecode Loader Decode"; do
  cmake_host "$components" || fail "find_package(TolvaneMorse $components)"
  out=$("$work/cmake-host/build/host" paris "$work/cmake.wav")
  [[ $out == *"result 999" ]] || fail "CMake host ($components): $out"
done
! cmake_host "COMPONENTS Loader Telegraph" || fail "an unknown component was found"

# Without the synthesiser next to the loader: 123, even with another copy
# on the library search path.
rm "$libdir"/libTolvaneMorseWav.so*
out=$(LD_LIBRARY_PATH=$libdir:$build/lib "$work/host" paris "$work/missing.wav")
[[ $out == *"result 123" ]] || fail "missing synthesiser: $out"
[[ ! -e $work/missing.wav ]] || fail "a file was created without the synthesiser"
echo "1 passed, 0 failed"
