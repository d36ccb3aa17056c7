#!/usr/bin/env bash
# Runs the driver through a host (glitch_run) under callgrind for a few seconds and prints the
# instructions per period of each thread of the process; the streaming thread is split into the
# layer's wait, the copy, the device's GetBuffer/ReleaseBuffer, the host's callback and the rest of
# the driver. Counts are inclusive, so they do not depend on the machine's load.
# usage: bench/callgrind_threads.sh [BUILD_DIR] [RATE] [SECONDS]   (default build/host 48000 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
rate=${2:-48000}
seconds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/machine"
ZELVO_MACHINE=$work/machine valgrind --tool=callgrind --separate-threads=yes \
  --callgrind-out-file="$work/callgrind.out" "$build/bin/glitch_run" "$rate" "$seconds" \
  >"$work/run.txt" 2>"$work/valgrind.txt"
cat "$work/run.txt"
periods=$(sed -n 's/.* \([0-9]*\) buffer switches/\1/p' "$work/run.txt")
for file in "$work"/callgrind.out-*; do
  callgrind_annotate --inclusive=yes --threshold=100 "$file" >"$file.txt" 2>/dev/null
done
python3 - "$periods" "$work"/callgrind.out-*.txt <<'PY'
import re, sys
periods = int(sys.argv[1])
# (label, function name pattern) in the order a thread is recognised
kinds = [("streaming", r"streamingThreadMain\("), ("service", r"serviceThread(Main|Entry)\("),
         ("watchdog", r"watchdogThread(Main|Entry)\("), ("device clock", r"DeviceClock::run\("),
         ("main", r"[: ]main \[")]
parts = [("layer wait", r":WaitForMultipleObjects \["), ("copy", r"copyRun<"),
         ("device GetBuffer/ReleaseBuffer", r"RenderClient::(GetBuffer|ReleaseBuffer)\("),
         ("host callback", r"HostCallbacks::bufferSwitch(TimeInfo)?\(")]
def inclusive(lines, pattern):
    # the largest inclusive count of a function matching pattern (its own entry, not a call line)
    best = 0
    for line in lines:
        m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(\S.*)$", line)
        if m and not m.group(2).startswith("=>") and re.search(pattern, m.group(2)):
            best = max(best, int(m.group(1).replace(",", "")))
    return best
def summed(lines, pattern):
    # the sum over the distinct functions matching pattern
    total, seen = 0, set()
    for line in lines:
        m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(\S.*)$", line)
        if m and not m.group(2).startswith("=>") and re.search(pattern, m.group(2)) and "[" in m.group(2):
            name = m.group(2)
            if name not in seen:
                seen.add(name)
                total += int(m.group(1).replace(",", ""))
    return total
print(f"instructions per period ({periods} periods)")
for path in sorted(sys.argv[2:]):
    lines = open(path).read().splitlines()
    total = next(int(l.split()[0].replace(",", "")) for l in lines if "PROGRAM TOTALS" in l)
    label = next((k for k, p in kinds if inclusive(lines, p)), "other")
    print(f"  {label:14s} {total / periods:10.0f}")
    if label == "streaming":
        rest = total
        for name, pattern in parts:
            value = summed(lines, pattern)
            rest -= value
            print(f"    {name:30s} {value / periods:8.0f}")
        print(f"    {'driver (the rest)':30s} {rest / periods:8.0f}")
PY
