#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/vaultlens_<version>_<arch>.deb from the release build; install
# it with `sudo apt-get install ./build/vaultlens_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh release
rm -f build/vaultlens_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/vaultlens_*.deb
