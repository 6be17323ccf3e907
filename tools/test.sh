#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up the machine, builds each configuration and runs its tests: every test in the release
# and AddressSanitizer builds, the container, mount and command-line tests in the
# ThreadSanitizer build. A test that skipped fails the run, as a failed one does, unless
# VL_ALLOW_SKIPS=1 is set: a skip says that something was not tested.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
echo "== layer check"
bash tools/layer_check.sh
echo "== thread-safety analysis (clang, -Werror=thread-safety)"
bash tools/build.sh thread-safety
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# Runs ctest in the build folder $1 with the further arguments, then fails when any test did
# not run (skipped or disabled): ctest itself counts those as passed.
run_tests() {
  local dir=$1
  shift
  local report="$PWD/$dir/ctest-report.xml"
  rm -f "$report"
  # -noreset: the X server otherwise resets whenever its last client leaves, and a test process
  # that connects during the reset fails to start. The window manager gives the window tests
  # the focus and stacking of a desktop.
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
     bash ../tools/with_wm.sh ctest --output-on-failure -j2 --output-junit "$report" "$@")
  if [ ! -f "$report" ]; then
    echo "ctest wrote no report ($report)" >&2
    return 1
  fi
  # The suite's counts stand before the first <testcase>; each of those is one line, and those
  # that did not run have a status other than "run".
  local not_run count
  count=$(awk '/<testcase/ {exit}
               match($0, /(skipped|disabled)="[0-9]+"/) {
                 s = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", s); n += s
               }
               END {print n + 0}' "$report")
  not_run=$(grep -E '<testcase .*status="' "$report" | grep -vE 'status="run"' |
            sed -E 's/.*<testcase name="([^"]*)".*status="([^"]*)".*/  \1 (\2)/' || true)
  if [ -z "$not_run" ] && [ "$count" -eq 0 ]; then return 0; fi
  echo "Tests that did not run in $dir:"
  echo "${not_run:-  ($count, names not found in $report)}"
  if [ "${VL_ALLOW_SKIPS:-0}" = 1 ]; then
    echo "(VL_ALLOW_SKIPS=1: not counted as a failure)"
    return 0
  fi
  echo "A skipped test is not a pass: give the machine what the test needs (tools/deps.sh)." >&2
  return 1
}

for config in release asan; do
  echo "== $config build"
  bash tools/build.sh "$config"
  dir=build; [ "$config" = asan ] && dir=build-asan
  echo "== $config tests"
  run_tests "$dir"
done
echo "== tsan build (container, mount and command-line tests, the header trials' threads)"
bash tools/build.sh tsan container_tests mount_tests cli_tests volume_tests platform_tests
echo "== tsan tests"
# Less the VeraCrypt run of the XTS command-line test: its key derivations take four minutes
# under the sanitizer, and the TrueCrypt run goes through the same threads. Of the volume and
# platform tests, those of the trials' schedule and the threads that serve it, and the XTS
# engines' one measurement shared by concurrent first callers.
run_tests build-tsan -L '^(container|mount|cli)$' -E '^Formats/CliXtsFormatTest\.[^ ]*/vc( |$)'
run_tests build-tsan -L '^(volume|platform)$' \
  -R '^(HeaderTrialScheduleTest\.|XtsEngineChoiceTest\.ConcurrentFirstCallers|HeaderKdf\.Argon2idStopsBetweenSlices|HeaderKdf\.Pbkdf2BlocksAreTheDerivationsPieces|UsableCpus\.|AbandonableWork\.|SignalFreeThread)'
echo "== fuzzing (${VL_FUZZ_SECONDS:-60} s per target)"
bash tools/fuzz.sh "${VL_FUZZ_SECONDS:-60}"
echo "== benchmark smoke run"
VL_BENCH_BUILD="$PWD/build" bash bench/run.sh --smoke
bash tools/install_check.sh build  # install rules, desktop entry, file type, catalogues, the .deb
