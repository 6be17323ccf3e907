#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up the machine, builds, makes the demo container ./demo/demo.tc (password: vaultlens) if
# it is missing, and opens it in the window, which asks for the password. Without a display it
# shows the container with vaultlens-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh release
cli=build/vaultlens-cli
export MTOOLS_SKIP_CHECK=1

mkdir -p demo
password_file=demo/password.txt
[ -f "$password_file" ] || printf 'vaultlens\n' > "$password_file"

if [ ! -f demo/demo.tc ]; then
  echo "== making demo/demo.tc"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  image="$work/demo.img"
  mkfs.fat -C -F 16 -n VAULTLENS "$image" 20480 >/dev/null  # 20 MiB, FAT16
  mmd -i "$image" ::/Documents ::/Documents/Letters ::/Pictures ::/Notes
  printf 'Dear reader,\nthis file lives inside an encrypted container.\n' > "$work/hello.txt"
  printf 'Shopping: bread, milk, tea\n' > "$work/list.txt"
  printf 'Vaultlens demo\n==============\nPassword: vaultlens\n' > "$work/README.txt"
  head -c 200000 /dev/urandom > "$work/noise.bin"
  mcopy -i "$image" "$work/hello.txt" ::/Documents/Letters/hello.txt
  mcopy -i "$image" "$work/list.txt" ::/Notes/shopping-list.txt
  mcopy -i "$image" "$work/README.txt" ::/README.txt
  mcopy -i "$image" "$work/noise.bin" ::/Pictures/noise.bin
  "$cli" encrypt --password-file "$password_file" "$image" demo/demo.tc
fi

echo "== vaultlens-cli info demo/demo.tc"
"$cli" info --password-file "$password_file" demo/demo.tc
echo
echo "== vaultlens-cli ls -R demo/demo.tc"
"$cli" ls -R --password-file "$password_file" demo/demo.tc

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "== opening the window (password: vaultlens)"
  exec build/vaultlens demo/demo.tc
fi
