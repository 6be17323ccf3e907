#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a whole command-line session under valgrind's leak checker: encrypt a small mkfs.fat image,
# put a host tree, get it back, ls -R, rm -r and decrypt. Exits non-zero when any step leaks
# memory for certain (a "definitely lost" block), reports another memory error, or fails.
#
#   tools/valgrind_cli.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/vaultlens-cli)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/vaultlens-cli
if [ ! -x "$cli" ]; then
  echo "valgrind_cli: $cli not found; build the vaultlens-cli target first" >&2
  exit 2
fi
for tool in valgrind mkfs.fat mcopy mmd; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ] && [ ! -x "/sbin/$tool" ]; then
    echo "valgrind_cli: $tool is not installed" >&2
    exit 2
  fi
done
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d "${TMPDIR:-/tmp}/vl_valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The volume: a 1 MiB FAT12 image with a folder and a file, and a host tree to import.
mkfs.fat -C -n VALGRIND "$work/plain.img" 1024 >/dev/null
mmd -i "$work/plain.img" ::/docs
printf 'made by mtools\n' >"$work/readme.txt"
mcopy -i "$work/plain.img" "$work/readme.txt" ::/docs/readme.txt
mkdir -p "$work/host/tree/deeper" "$work/out"
head -c 70000 /dev/urandom >"$work/host/tree/deeper/random.bin"
printf 'leaf\n' >"$work/host/tree/leaf.txt"
printf 'valgrind session password\n' >"$work/pw"

# glibc's vectorised wmemcmp reads whole 32-byte words past the end of short strings, which
# valgrind has no replacement for; wxWidgets' class registry compares names with it at exit.
cat >"$work/glibc.supp" <<'EOF'
{
   glibc-vector-wmemcmp-in-wxstring-compare
   Memcheck:Addr32
   fun:__wmemcmp_*
   fun:_ZNK8wxString7compareERKS_
}
EOF

failed=0
step=0
# run NAME ARGS...: one vaultlens-cli invocation under the leak checker.
run() {
  name=$1
  shift
  step=$((step + 1))
  log=$work/valgrind-$step-$name.log
  if valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
      --suppressions="$work/glibc.supp" --log-file="$log" "$cli" "$@" >"$work/stdout-$step" 2>"$work/stderr-$step"; then
    status=0
  else
    status=$?
  fi
  lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n 1)
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
  printf '%-8s exit %s, definitely lost %s bytes, %s errors\n' "$name" "$status" \
    "${lost:-0}" "${errors:-?}"
  if [ "$status" -ne 0 ]; then
    failed=1
    sed -n '/definitely lost in/,/^==[0-9]*== $/p' "$log"
    sed -n '/^==[0-9]*== [ICUSM][a-z]* [a-z]/,/^==[0-9]*== $/p' "$log" | grep -v 'lost in' || true
    cat "$work/stderr-$step" >&2
  fi
}

pw="--password-file $work/pw"
# shellcheck disable=SC2086 # $pw is two words on purpose
{
  run encrypt encrypt --format tc-lrw $pw "$work/plain.img" "$work/c.tc"
  run put put $pw "$work/c.tc" "$work/host/tree" /docs
  run get get $pw "$work/c.tc" /docs "$work/out"
  run ls ls $pw -R "$work/c.tc"
  run rm rm $pw -r "$work/c.tc" /docs/tree
  run decrypt decrypt $pw "$work/c.tc" "$work/decrypted.img"
}

# The session did what it says: the round trip is byte for byte, and the volume is clean.
if ! cmp -s "$work/host/tree/deeper/random.bin" "$work/out/docs/tree/deeper/random.bin"; then
  echo "valgrind_cli: the exported file differs from the imported one" >&2
  failed=1
fi
if ! fsck.fat -n "$work/decrypted.img" >"$work/fsck.log" 2>&1; then
  echo "valgrind_cli: fsck.fat found problems in the decrypted volume:" >&2
  cat "$work/fsck.log" >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "valgrind_cli: FAILED" >&2
  exit 1
fi
echo "valgrind_cli: no definite leak and no memory error in $step steps"
