#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes data/screenshots/main-window.png: the demo container (bash tools/demo.sh makes it) open
# in the window under Xvfb and openbox. Needs xdotool, x11-apps (xwd) and netpbm besides the
# test packages. A tool for the maintainer, not a test: it waits for the window by the clock.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f demo/demo.tc ] || { echo "make demo/demo.tc first: bash tools/demo.sh" >&2; exit 1; }
if [ -z "${VL_SCREENSHOT_INNER:-}" ]; then
  exec env VL_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x640x24" bash "$0"
fi
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$home" "$home.xwd"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config
openbox >/dev/null 2>&1 &
sleep 1
build/vaultlens demo/demo.tc >/dev/null 2>&1 &
sleep 3
xdotool type --delay 50 vaultlens
xdotool key Return
sleep 6
window=$(xdotool search --onlyvisible --name "Vaultlens" | head -1)
xdotool windowsize "$window" 900 560 windowmove "$window" 0 0
sleep 2
xwd -root -silent > "$home.xwd"
xwdtopnm "$home.xwd" 2>/dev/null | pnmcut -left 0 -top 0 -width 900 -height 560 |
  pnmtopng > data/screenshots/main-window.png
