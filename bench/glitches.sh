#!/usr/bin/env bash
# Plays 20 s through the driver at the smallest buffer it reports, at 48000 and 768000 Hz, each on a
# fresh simulated machine, and prints the device's glitch count (target 0 on an idle machine).
# usage: bench/glitches.sh [BUILD_DIR]   (default build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
status=0
for rate in 48000 768000; do
  machine=$(mktemp -d)
  ZELVO_MACHINE=$machine "$build/bin/glitch_run" "$rate" 20 || status=1
  rm -rf "$machine"
done
exit $status
