#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a program or library under the folders given has a RUNPATH or
# RPATH entry that is empty or relative: the dynamic loader resolves those
# against the current directory, so a library planted wherever the program
# is started would run. $ORIGIN entries are relative to the file itself,
# and fine. Usage: check_runpath.sh DIR...
set -euo pipefail
checked=0 bad=()
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | tr -d '\0') == $'\177ELF' ]] || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    empty=0
    [[ -z $path || $path == :* || $path == *: || $path == *::* ]] && empty=1
    IFS=: read -ra entries <<<"$path"
    for entry in "${entries[@]}"; do
      [[ -z $entry || $entry == /* || $entry == '$ORIGIN'* || $entry == '${ORIGIN}'* ]] || empty=1
    done
    ((empty == 0)) || bad+=("$file: [$path]")
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done < <(find "$@" -type f -print0)
((checked > 0)) || { echo "FAIL: no program or library under $*" >&2; exit 1; }
if ((${#bad[@]})); then
  printf 'FAIL: an empty or relative search path entry: %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "$checked programs and libraries: every search path entry absolute or \$ORIGIN"
