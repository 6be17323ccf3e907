#!/usr/bin/env bash
# Sets up the machine, builds, makes the demo container if missing and shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh release
echo "The demo arrives with the command-line front end."
