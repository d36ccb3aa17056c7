# Helpers for the wine checks. Source this file.
# new_prefix: a fresh 64-bit wine prefix (it runs 32-bit programs too) in WINEPREFIX, removed on exit.
# run_wine SECONDS PROGRAM ARGS...: runs a Windows program with a time limit; a hang fails the check.
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=

zelvo_prefixes=()
zelvo_cleanup() {
  for p in "${zelvo_prefixes[@]}"; do
    WINEPREFIX=$p timeout 30 wineserver -k 2>/dev/null
    rm -rf "$p"
  done
}
trap zelvo_cleanup EXIT

new_prefix() {
  WINEPREFIX=$(mktemp -d /tmp/zelvo-wine.XXXXXX)
  export WINEPREFIX
  zelvo_prefixes+=("$WINEPREFIX")
  timeout 180 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; return 1; }
}

run_wine() {
  local seconds=$1
  shift
  timeout --kill-after=10 "$seconds" wine "$@"
}
