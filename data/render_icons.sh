#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the icon's PNG sizes from its SVG (rsvg-convert, package librsvg2-bin). Run after
# changing the SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")/icons"
id=io.github.vaultlens.Vaultlens
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$id.svg" -o "$id-$size.png"
done
