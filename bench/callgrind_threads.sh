#!/usr/bin/env bash
# Instructions per period of each thread of a process playing through a driver (glitch_run or
# glitch_run_ks under callgrind), with the driver's bare client (bench/bare_client.h) playing beside
# it on a device of its own at the same time, and the streaming thread's marginal cost as a multiple
# of the bare client's. The program runs twice, for SECONDS and for twice as long: a thread's
# marginal cost is the difference of its counts divided by the difference of the periods, and its
# fixed cost (start-up and shut-down) is what the shorter run spent beyond its periods' share. The
# streaming thread is split the same way into the layer's wait, the timer re-arm, the copy, the
# device's side, the host's callback and the rest of the driver. Counts are inclusive and do not
# depend on the machine's load.
# usage: bench/callgrind_threads.sh [BUILD_DIR] [RATE] [SECONDS] [64|32]   (default build/host 48000 3 64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
rate=${2:-48000}
seconds=${3:-3}
case ${4:-64} in
  64) program=glitch_run ;;
  32) program=glitch_run_ks ;;
  *) echo "callgrind_threads.sh: the driver is 64 or 32" >&2; exit 1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in short long; do
  length=$seconds
  [ "$run" = long ] && length=$(python3 -c "print(2 * float('$seconds'))")
  mkdir -p "$work/$run"
  bench/bench_machine.sh "$build" "$work/$run/machine"
  ZELVO_MACHINE=$work/$run/machine valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$work/$run/callgrind.out" "$build/bin/$program" "$rate" "$length" bare \
    >"$work/$run/run.txt" 2>"$work/$run/valgrind.txt"
  echo "$run run: $(tr '\n' ' ' <"$work/$run/run.txt")"
done
python3 - "$work" <<'PY'
import glob, re, sys
work = sys.argv[1]
# (label, function name pattern) in the order a thread is recognised
kinds = [("streaming", r"streamingThreadMain\("), ("bare client", r"BareClient::run\("), ("service", r"serviceThread(Main|Entry)\("),
         ("watchdog", r"watchdogThread(Main|Entry)\("), ("device clock", r"DeviceClock::run\("),
         ("main", r"^main$")]
parts = [("layer wait", r"^WaitFor(Multiple|Single)Object(s)?$"), ("timer re-arm", r"^SetWaitableTimer$"),
         ("copy", r"(copyRun|interleave[A-Za-z]*|plainCopy[A-Za-z]*)<"),
         ("device (GetBuffer/ReleaseBuffer, packets)",
          r"(RenderClient::(GetBuffer|ReleaseBuffer)\(|^DeviceIoControl$)"),
         ("host callback", r"HostCallbacks::bufferSwitch(TimeInfo)?\(")]
def inclusive_costs(path):
    # A thread's total and each function's inclusive count, read from callgrind's own file: a
    # function's count is everything run inside it, its inlined code from other files included
    # (callgrind_annotate would list that code apart, under the inlined file's name).
    names, costs, total, function = {}, {}, 0, None
    for line in open(path):
        if line.startswith(("fn=", "cfn=")):
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m.group(2) is not None:
                names[m.group(1)] = m.group(2)
            if line.startswith("fn="):
                function = names[m.group(1)]
                costs.setdefault(function, 0)
        elif line.startswith(("summary:", "totals:")):
            total = int(line.split()[1])
        elif function is not None and line[:1] in "0123456789+-*":
            fields = line.split()
            if len(fields) > 1:
                costs[function] += int(fields[1])  # own cost, or a call's inclusive cost
    return total, costs
def summed(costs, pattern):
    # the sum over the distinct functions matching pattern; none of them runs inside another
    return sum(cost for name, cost in costs.items() if re.search(pattern, name))
def outermost(costs, pattern):
    # the largest count among the functions matching pattern: those nest in one another
    return max((cost for name, cost in costs.items() if re.search(pattern, name)), default=0)
def measure(run):
    periods = int(re.search(r"(\d+) buffer switches", open(f"{work}/{run}/run.txt").read()).group(1))
    threads = {}
    for path in sorted(glob.glob(f"{work}/{run}/callgrind.out-*")):
        total, costs = inclusive_costs(path)
        label = next((k for k, p in kinds if any(re.search(p, n) for n in costs)), "other")
        figures = {"total": total}
        if label in ("streaming", "bare client"):
            figures.update({name: (outermost if name == "copy" else summed)(costs, pattern)
                            for name, pattern in parts})
            figures["driver (the rest)"] = total - sum(figures[name] for name, _ in parts)
        named, n = label, 1
        while named in threads:  # a second device clock: the bare client's endpoint
            n += 1
            named = f"{label} {n}"
        threads[named] = figures
    return periods, threads
short_periods, short = measure("short")
long_periods, long = measure("long")
extra = long_periods - short_periods
if extra <= 0:
    sys.exit("callgrind_threads.sh: the longer run played no more periods")
print(f"instructions per period, marginal ({short_periods} and {long_periods} periods), and fixed")
def marginal(label, name="total"):
    return (long[label][name] - short[label][name]) / extra
def show(name, a, b, indent):
    per_period = (b - a) / extra
    fixed = a - per_period * short_periods
    print(f"{indent}{name:44s} {per_period:8.0f} per period {fixed:12.0f} fixed")
for label, figures in short.items():
    if label not in long:
        continue
    show(label, figures["total"], long[label]["total"], "  ")
    for name in figures:
        if name != "total" and (figures[name] or long[label][name]):
            show(name, figures[name], long[label][name], "    ")
if "streaming" in short and "bare client" in short and marginal("bare client") > 0:
    print(f"streaming thread / bare client, marginal: {marginal('streaming') / marginal('bare client'):.2f}")
PY
