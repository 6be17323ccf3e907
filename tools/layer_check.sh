#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source folder includes a header of a layer above it, or one engine's beside it.
#   platform < volume < engines (fat, exfat) < fs < container < mount < temp < prefs < ui;
#   cli uses mount and below.
# A folder may include its own headers and those of every layer below it, except that only fs/
# (the file-system seam and its adapters) includes an engine: the layers above it know the file
# systems through the seam alone. tests/ and bench/ may include anything. Prints each offending
# line as file:line: folder -> included folder.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=([platform]=1 [volume]=2 [fat]=3 [exfat]=3 [fs]=4 [container]=5 [mount]=6 [temp]=7
                 [prefs]=8 [ui]=9 [cli]=7)
declare -A engine=([fat]=1 [exfat]=1)
# cli sits beside temp: it may use mount and below, and nothing of temp, prefs or ui.
declare -A forbidden_for_cli=([temp]=1 [prefs]=1 [ui]=1)

status=0
checked=0
for folder in "${!rank[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*#[[:space:]]*include[[:space:]]+"([^/"]+)\/.*/\1/' <<<"${rest#*:}")
    [ -n "${rank[$target]:-}" ] || continue
    checked=$((checked + 1))
    if [ "$target" != "$folder" ]; then
      if [ "$target" = cli ] || { [ "$folder" = cli ] && [ -n "${forbidden_for_cli[$target]:-}" ]; } ||
         [ "${rank[$target]}" -gt "${rank[$folder]}" ] ||
         { [ -n "${engine[$target]:-}" ] && [ "$folder" != fs ]; } ||
         { [ "$folder" != cli ] && [ "${rank[$target]}" -eq "${rank[$folder]}" ]; }; then
        echo "$file:$line: $folder -> $target"
        status=1
      fi
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder" \
             --include='*.cc' --include='*.h' || true)
done

if [ "$status" -ne 0 ]; then
  echo "layer check: the includes above reach a layer above their own folder, or an engine from outside fs/" >&2
else
  echo "layer check: $checked includes, every one within its layer or below"
fi
exit "$status"
