# Helpers for the wine checks. Source this file.
# new_prefix: a fresh 64-bit wine prefix (it runs 32-bit programs too) in WINEPREFIX, removed on exit.
# run_wine SECONDS PROGRAM ARGS...: runs a Windows program with a time limit; a hang fails the check.
# Its output is passed on when it has ended.
# start_display: a virtual display of its own (Xvfb), named in $virtual_display (":N") and ended on
# exit; programs get it only where a check sets DISPLAY for them.
# Wine's audio drivers are switched off: no check may depend on the sound system of the machine
# that runs it (without them wine's MMDevice enumerator lists no endpoint).
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=d"
export DISPLAY=

zelvo_prefixes=()
zelvo_display_pid=
zelvo_cleanup() {
  for p in "${zelvo_prefixes[@]}"; do
    WINEPREFIX=$p timeout 30 wineserver -k 2>/dev/null
    rm -rf "$p"
  done
  [ -z "$zelvo_display_pid" ] || kill "$zelvo_display_pid" 2>/dev/null
}
trap zelvo_cleanup EXIT

new_prefix() {
  WINEPREFIX=$(mktemp -d /tmp/zelvo-wine.XXXXXX)
  export WINEPREFIX
  zelvo_prefixes+=("$WINEPREFIX")
  # A loaded machine can leave the first boot of a prefix unfinished; one more try starts it afresh.
  local attempt
  for attempt in 1 2; do
    timeout 180 wineboot -i >/dev/null 2>&1 && return 0
    WINEPREFIX=$WINEPREFIX timeout 30 wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  done
  echo "wineboot failed twice"
  return 1
}

# Wine itself sometimes fails to start a program on a fresh prefix ("Application could not be
# started", before the program runs at all); such a start is tried once more. The program's own
# output, on its own streams, and its exit status are passed on.
run_wine() {
  local seconds=$1 out err status attempt
  shift
  out=$(mktemp) err=$(mktemp)
  for attempt in 1 2; do
    timeout --kill-after=10 "$seconds" wine "$@" >"$out" 2>"$err"
    status=$?
    grep -qs '^Application could not be started' "$out" "$err" || break
  done
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  return $status
}

# run_gtest_programs NAME: the test program bin/NAME.exe of both build trees, each in a fresh prefix;
# fails when one is missing or fails.
run_gtest_programs() {
  local tree exe status=0
  for tree in "$ZELVO_WIN64_TREE" "$ZELVO_WIN32_TREE"; do
    exe=$tree/bin/$1.exe
    [ -f "$exe" ] || { echo "missing $exe"; status=1; continue; }
    new_prefix || { status=1; continue; }
    run_wine 300 "$exe" --gtest_brief=1 || status=1
  done
  return $status
}

# reg_value VIEW KEY [NAME]: "TYPE|DATA" of a registry value as `reg query` shows it in the 64- or
# 32-bit view (VIEW 64 or 32); the key's default value without NAME; empty when it is missing.
reg_value() {
  local view=$1 key=$2 select=(/ve) label='(Default)'
  if [ $# -ge 3 ]; then select=(/v "$3"); label=$3; fi
  run_wine 30 reg query "$key" "${select[@]}" /reg:"$view" 2>/dev/null | tr -d '\r' |
    awk -F '    ' -v name="$label" '$2 == name { print $3 "|" $4; exit }'
}

# reg_key_exists VIEW KEY: whether the key exists in that view.
reg_key_exists() {
  run_wine 30 reg query "$2" /reg:"$1" >/dev/null 2>&1
}

start_display() {
  local number= fifo
  command -v Xvfb >/dev/null || { echo "missing Xvfb (scripts/setup installs xvfb)"; return 1; }
  fifo=$(mktemp -u /tmp/zelvo-display.XXXXXX)
  mkfifo "$fifo" || return 1
  # Xvfb picks a free number and writes it to the descriptor given once it serves.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  zelvo_display_pid=$!
  read -r -t 60 number <"$fifo"
  rm -f "$fifo"
  [ -n "$number" ] || { echo "Xvfb did not start"; return 1; }
  virtual_display=:$number
}
