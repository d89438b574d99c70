#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The generated manual pages render with man, without warnings, and hold
# every command and every library. Usage: man_pages_test.sh MAN_DIR
set -euo pipefail
dir=$1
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
echo "1 passed, 0 failed"
