#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a while on seed corpora
# made here from small mkfs.fat images. Usage: tools/fuzz.sh [SECONDS_PER_TARGET] (default 60).
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/fuzz/findings; the exit status is 1
# when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${VL_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVL_FUZZ=ON -DVL_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target image_fuzzer header_fuzzer

work="$build/fuzz"
mkdir -p "$work/findings"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 MTOOLSRC=/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Seed images: FAT12 volumes with folders, long names and files of a few clusters, and the
# first half MiB of a FAT16 volume. The OEM name is MSDOS5.0, as the engine requires.
seeds="$work/image_seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
make_image() {  # path fat-bits sectors sectors-per-cluster
  rm -f "$1"
  mkfs.fat -C -F "$2" -S 512 -s "$4" "$1" "$3" >/dev/null
  printf 'MSDOS5.0' | dd of="$1" bs=1 seek=3 conv=notrunc status=none
}
fill_image() {
  local img=$1 tmp
  tmp=$(mktemp)
  head -c 1500 /dev/urandom >"$tmp"
  mmd -i "$img" ::/docs ::/docs/deep
  mcopy -i "$img" "$tmp" "::/docs/a long file name.txt"
  mcopy -i "$img" "$tmp" "::/docs/deep/résumé 文件.bin"
  printf 'short' >"$tmp" && mcopy -i "$img" "$tmp" ::/README.TXT
  rm -f "$tmp"
}
make_image "$seeds/fat12_small.img" 12 128 1 && fill_image "$seeds/fat12_small.img"
make_image "$seeds/fat12_clusters4.img" 12 512 4 && fill_image "$seeds/fat12_clusters4.img"
make_image "$seeds/fat12_empty.img" 12 64 1
make_image "$work/fat16.img" 16 8400 1 && fill_image "$work/fat16.img"
head -c 524288 "$work/fat16.img" >"$seeds/fat16_head.img" && rm -f "$work/fat16.img"

# Header seeds: random pairs, and the two headers of a real container when vaultlens-cli is built.
hseeds="$work/header_seeds"
rm -rf "$hseeds" && mkdir -p "$hseeds"
for i in 1 2 3; do head -c 1024 /dev/urandom >"$hseeds/random$i"; done
cli=""
for candidate in build/vaultlens-cli build-rel/vaultlens-cli; do
  [ -x "$candidate" ] && cli=$candidate && break
done
if [ -n "$cli" ]; then
  pw=$(mktemp) && printf 'fuzzing password\n' >"$pw"
  tc="$work/seed.tc" && rm -f "$tc"
  if "$cli" --password-file "$pw" encrypt --format tc-lrw "$seeds/fat12_empty.img" "$tc" >/dev/null 2>&1; then
    { head -c 512 "$tc"; tail -c 1536 "$tc" | head -c 512; } >"$hseeds/container"
  fi
  rm -f "$pw" "$tc"
fi

status=0
run() {  # target corpus seeds extra-options...
  local target=$1 corpus="$work/$2" seedsdir=$3
  shift 3
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if ! "$work/$target" "$corpus" "$seedsdir" -max_total_time="$seconds" -timeout=25 \
      -artifact_prefix="$work/findings/$target-" -print_final_stats=1 "$@" 2>"$work/$target.log"; then
    status=1
  fi
  grep -E "stat::number_of_executed_units|ERROR|SUMMARY" "$work/$target.log" || true
}
run image_fuzzer image_corpus "$seeds" -max_len=524288 -rss_limit_mb=4096
run header_fuzzer header_corpus "$hseeds" -max_len=1024
exit $status
