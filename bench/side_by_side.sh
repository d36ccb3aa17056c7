#!/usr/bin/env bash
# The driver and a bare exclusive client playing at the same time, each on its own simulated
# endpoint (side_by_side), at 48000 Hz/96 and 768000 Hz/1536, under the ordinary scheduler and with
# real-time priority, each run on a fresh simulated machine.
# usage: bench/side_by_side.sh [BUILD_DIR] [SECONDS]   (default build/host 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
seconds=${2:-60}
status=0
for mode in normal realtime; do
  for rate in 48000 768000; do
    work=$(mktemp -d)
    bench/bench_machine.sh "$build" "$work/machine"
    ZELVO_MACHINE=$work/machine "$build/bin/side_by_side" "$rate" "$seconds" "$mode" || status=1
    rm -rf "$work"
  done
done
exit $status
