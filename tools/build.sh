#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one configuration, all of it or the targets named:
#   tools/build.sh [release|asan|tsan|thread-safety] [target...]
# thread-safety builds with clang and -Werror=thread-safety, which checks every field a mutex
# guards (platform/thread_annotations.h); without targets it builds the libraries that hold the
# threads' protocols.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-release}" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) dir=build-asan; flags=(-DVL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) dir=build-tsan; flags=(-DVL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  thread-safety)
    dir=build-clang
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety")
    [ $# -gt 1 ] || set -- "$1" vl_platform vl_container vl_mount ;;
  *) echo "usage: tools/build.sh [release|asan|tsan|thread-safety] [target...]" >&2; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" "${targets[@]}"
