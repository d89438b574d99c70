#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The generated manual pages render with man, without warnings, and hold
# every command and every library; every function the libraries export has
# a page of its name that man finds. Usage: man_pages_test.sh MAN_DIR LIB_DIR
set -euo pipefail
dir=$1 libs=$2
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for page in tolvane-morse.1 tolvane-morse.3; do
  warnings=$(MANWIDTH=80 man --warnings -l "$dir/$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done
text=$(MANWIDTH=80 man -l "$dir/tolvane-morse.1" 2>/dev/null)
for want in "COMMAND: send" "COMMAND: listen" "COMMAND: decode" "--threshold" "EXIT STATUS" "Examples:"; do
  [[ $text == *"$want"* ]] || fail "tolvane-morse(1) lacks '$want'"
done
text=$(MANWIDTH=80 man -l "$dir/tolvane-morse.3" 2>/dev/null)
for want in TexttoMorseWAV MorseLoaderSend MorseAudioStatus MorseDecoderCreate MorseDecoderVersion \
            TOLVANE_MORSE_DECODE_MIXED_INPUT; do
  [[ $text == *"$want"* ]] || fail "tolvane-morse(3) lacks '$want'"
done

# The pages as installed: man3/ with the section page beside the others.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/man3"
cp "$dir"/man3/*.3 "$dir/tolvane-morse.3" "$work/man3/"
exported=$(nm -D --defined-only --format=posix "$libs"/libTolvaneMorse*.so | awk 'NF > 1 { print $1 }')
[[ -n $exported ]] || fail "no exported function found in $libs"
count=0
for function in $exported; do
  [[ -f $work/man3/$function.3 ]] || fail "no page for $function"
  page=$(MANWIDTH=80 man -M "$work" 3 "$function" 2>/dev/null) || fail "man $function finds nothing"
  [[ $page == *"$function("* ]] || fail "man $function does not show its declaration"
  count=$((count + 1))
done
echo "pages render; $count exported functions each have a page: 1 passed, 0 failed"
