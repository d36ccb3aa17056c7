#!/usr/bin/env bash
# The bare client and the driver side by side (side_by_side), at 48000 Hz/96 and 768000 Hz/1536,
# under the ordinary scheduler and with real-time priority, each run on a fresh simulated machine.
# usage: bench/side_by_side.sh [BUILD_DIR] [SECONDS]   (default build/host 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
seconds=${2:-60}
status=0
for mode in normal realtime; do
  for rate in 48000 768000; do
    machine=$(mktemp -d)
    ZELVO_MACHINE=$machine "$build/bin/side_by_side" "$rate" "$seconds" "$mode" || status=1
    rm -rf "$machine"
  done
done
exit $status
