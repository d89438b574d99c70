#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers, after an option that takes one of a few
# names, exactly the names the tool takes, and the commands after 'help'.
# Usage: completion_test.sh TOOL COMPLETION_FILE
set -euo pipefail
tool=$1
source "$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
complete_words() { # the words offered for the command line "$@" (the last word being typed)
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tolvane_morse
  echo "${COMPREPLY[*]}"
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

formats=$(complete_words send --format "")
[[ $formats == "wav flac ogg mp3" ]] || fail "send --format offers '$formats'"
for format in $formats; do
  "$tool" send --format "$format" e "$scratch/e.$format" >/dev/null || fail "send takes no --format $format"
done
[[ $(complete_words send --format f) == flac ]] || fail "send --format f does not complete to flac"

encodings=$(complete_words decode --raw --encoding "")
told=$("$tool" decode --raw --rate 8000 --encoding none - 2>&1 </dev/null | sed -n 's/.*--encoding needs one of //p' || true)
[[ ${encodings// /, } == "$told" ]] || fail "--encoding offers '$encodings', the tool takes '$told'"
[[ $(complete_words skim --encoding s16b) == s16be ]] || fail "skim --encoding s16b"

[[ $(complete_words decode --threshold "") == auto ]] || fail "decode --threshold offers no 'auto'"
[[ $(complete_words help s) == "send skim" ]] || fail "help s offers '$(complete_words help s)'"
[[ $(complete_words decode --ra) == "--rate --raw" ]] || fail "decode --ra offers '$(complete_words decode --ra)'"
[[ $(complete_words send --split) == "--split-chapters --split-minutes" ]] || fail "send --split offers '$(complete_words send --split)'"
[[ $(complete_words practice --spl) == "--split-chapters --split-minutes" ]] || fail "practice --spl offers '$(complete_words practice --spl)'"
[[ $(complete_words send --bitrate 3) == "32 320" ]] || fail "send --bitrate 3 offers '$(complete_words send --bitrate 3)'"
touch "$scratch/band.png" "$scratch/band.wav"
mkdir "$scratch/pictures"
offered=$(complete_words skim --waterfall "$scratch/")
[[ $offered == "$scratch/pictures $scratch/band.png" ]] || fail "skim --waterfall offers '$offered'"
[[ -z $(complete_words skim --telnet "") ]] || fail "skim --telnet offers '$(complete_words skim --telnet "")'"
echo "1 passed, 0 failed"
