#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with a window manager on the current X display (an Xvfb started by xvfb-run):
#   xvfb-run -a -s "..." bash tools/with_wm.sh ctest ...
# Focus and stacking tests need one, as a user's desktop has. The command starts only once the
# window manager has taken the display: openbox then names its check window in the root window's
# _NET_SUPPORTING_WM_CHECK property, and xprop -spy reports that change as it happens.
set -euo pipefail
: "${DISPLAY:?tools/with_wm.sh needs an X display; run it under xvfb-run}"

# (Spying on all of the root's properties: a name not yet interned would end the spy at once.)
coproc SPY { exec xprop -root -spy; }
spy_pid=$SPY_PID
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
finish() {
  kill "$wm_pid" "$spy_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
}
trap finish EXIT

# Each change of a root property prints them all; the check window's line comes once the window
# manager has set it. The bound only turns a window manager that never starts into an error.
taken=""
while IFS= read -r -t 60 line <&"${SPY[0]}"; do
  if [[ "$line" == "_NET_SUPPORTING_WM_CHECK(WINDOW): window id #"* ]]; then
    taken=yes
    break
  fi
done
if [[ -z "$taken" ]]; then
  echo "tools/with_wm.sh: the window manager did not take the display" >&2
  exit 1
fi
kill "$spy_pid" 2>/dev/null || true

status=0
"$@" || status=$?
exit "$status"
