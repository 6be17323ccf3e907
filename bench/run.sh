#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmark programs in Release and prints all their figures as one table.
#
#   bench/run.sh           full run (256 MiB transfers, 64 GiB sparse volume, 1 GiB memory run,
#                          fio in a 1 GiB file, a tree of 10,000 small files; about twenty
#                          minutes, up to 8 GiB of scratch space)
#   bench/run.sh --smoke   the same figures at tiny sizes, for CI (a few seconds)
#
# Build folder: $VL_BENCH_BUILD, else build-bench in the repository. Scratch files go to
# $VL_BENCH_DIR, else /dev/shm (in memory), else /tmp, and are removed afterwards.
# Every target is a ratio of two figures of the same run; "MISSED" rows do not fail the script,
# a program that cannot run does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VL_BENCH_BUILD:-$root/build-bench}"
mode=()
if [[ "${1:-}" == "--smoke" ]]; then mode=(--smoke); fi

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! log="$(cmake --build "$build" --target crypto_bench xts_anchor_bench container_bench header_trials_bench peak_memory_bench mount_bench chain_repair_bench exfat_bench library_fs_bench read_path_bench small_files_bench -j2 2>&1)"; then
  echo "$log" >&2
  exit 1
fi

scratch="${VL_BENCH_DIR:-}"
if [[ -z "$scratch" ]]; then
  if [[ -d /dev/shm ]]; then scratch=/dev/shm; else scratch=/tmp; fi
fi
echo "scratch space: $(df -h --output=avail "$scratch" | tail -1 | tr -d ' ') free in $scratch" >&2

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
{
  printf 'group\tfigure\tvalue\ttarget\tverdict\n'
  "$build/bench/crypto_bench" "${mode[@]}"
  "$build/bench/xts_anchor_bench" "${mode[@]}"
  "$build/bench/container_bench" "${mode[@]}"
  "$build/bench/header_trials_bench" "${mode[@]}"
  "$build/bench/mount_bench" "${mode[@]}"
  "$build/bench/chain_repair_bench" "${mode[@]}"
  "$build/bench/exfat_bench" "${mode[@]}"
  "$build/bench/library_fs_bench" "${mode[@]}"
  "$build/bench/read_path_bench" "${mode[@]}"
  "$build/bench/small_files_bench" "${mode[@]}"
} >"$rows"

# Aligned columns, without depending on column(1).
awk -F'\t' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) }
    if (NF > fields) fields = NF }
  END { for (r = 1; r <= NR; r++) { line = ""
          for (i = 1; i <= fields; i++) line = line sprintf("%-" width[i] + 2 "s", cell[r, i])
          sub(/ +$/, "", line); print line } }' "$rows"
missed="$(grep -c 'MISSED' "$rows" || true)"
echo "targets missed: $missed" >&2
