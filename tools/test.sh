#!/usr/bin/env bash
# Sets up the machine, builds both configurations and runs every test in each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
echo "== layer check"
bash tools/layer_check.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for config in release asan; do
  echo "== $config build"
  bash tools/build.sh "$config"
  dir=build; [ "$config" = asan ] && dir=build-asan
  echo "== $config tests"
  # -noreset: the X server otherwise resets whenever its last client leaves, and a test process
  # that connects during the reset fails to start. The window manager gives the window tests
  # the focus and stacking of a desktop.
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
     bash ../tools/with_wm.sh ctest --output-on-failure -j2)
done
echo "== fuzzing (${VL_FUZZ_SECONDS:-60} s per target)"
bash tools/fuzz.sh "${VL_FUZZ_SECONDS:-60}"
echo "== benchmark smoke run"
VL_BENCH_BUILD="$PWD/build" bash bench/run.sh --smoke
bash tools/install_check.sh build  # install rules, desktop entry, file type, catalogues, the .deb
