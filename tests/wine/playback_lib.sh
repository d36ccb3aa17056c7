# Playback through the simulated device's audio endpoint under wine, shared by the checks that
# play the real 64-bit driver. Source after lib.sh.
#
# The endpoint, built as a 64-bit in-process COM server (ZelvoSimEndpoint.dll of the win64 tree),
# takes the place of the MMDevice enumerator {BCDE0395-E52F-467C-8E3D-C4579291692E} in the prefix's
# 64-bit registry view, and records into a machine folder (ZELVO_SIM_MACHINE, laid out as
# docs/machine.md says). playback-record, a Linux program of the host tree beside the Windows one
# (build/win64 -> build/host, or ZELVO_HOST_TREE), writes the media and compares what the endpoint
# recorded with the file the host played, bit for bit.
#
# playback_setup: checks the files, makes the machine and the media in a work folder ($work,
#   removed on exit); false when something is missing.
# use_simulated_endpoint: points the enumerator of the current prefix at the endpoint.
# play NAME FORMS KIND FILE BUFFER: plays FILE through the driver "Zelvo Audio" and compares;
#   sets status=1 on a failure.
# check_new_stream NAME FILE STREAMS-BEFORE: the comparison of play, for other players.

win=$ZELVO_WIN64_TREE/bin
host_tree=${ZELVO_HOST_TREE:-$(dirname "$ZELVO_WIN64_TREE")/$(basename "$ZELVO_WIN64_TREE" | sed 's/win64$/host/')}
host=$host_tree/bin

windows_path() { echo "Z:${1//\//\\}"; }

playback_setup() {
  local file
  for file in "$win/ZelvoSimEndpoint.dll" "$win/asio-host.exe" "$host/zelvo-machine" "$host/playback-record"; do
    [ -f "$file" ] || { echo "missing $file"; return 1; }
  done
  work=$(mktemp -d /tmp/zelvo-playback.XXXXXX)
  trap 'zelvo_cleanup; rm -rf "$work"' EXIT
  export ZELVO_MACHINE=$work/machine
  export ZELVO_SIM_MACHINE=$(windows_path "$ZELVO_MACHINE")
  "$host/zelvo-machine" create "$ZELVO_MACHINE" >/dev/null &&
    "$host/playback-record" wav "$work/48k16.wav" 48000 16 1 &&
    "$host/playback-record" wav "$work/96k24.wav" 96000 24 1 &&
    "$host/playback-record" wav "$work/192k32.wav" 192000 32 1 &&
    "$host/playback-record" dsf "$work/dsd64.dsf" 1
}

enumerator='HKLM\Software\Classes\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32'
use_simulated_endpoint() {
  local endpoint_dll
  endpoint_dll=$(windows_path "$win/ZelvoSimEndpoint.dll")
  run_wine 30 reg add "$enumerator" /ve /d "$endpoint_dll" /f /reg:64 >/dev/null &&
    run_wine 30 reg add "$enumerator" /v ThreadingModel /d Both /f /reg:64 >/dev/null ||
    { echo "cannot register the simulated endpoint"; return 1; }
  [ "$(reg_value 64 "$enumerator")" = "REG_SZ|$endpoint_dll" ] ||
    { echo "the enumerator's InprocServer32 is not the simulated endpoint"; return 1; }
}

stream_count() { cat "$ZELVO_MACHINE/logs/device.log" 2>/dev/null | grep -c '^stream-open '; }
# The endpoint accepts only the sample forms FORMS (so the driver chooses that depth), the host
# plays FILE (--wav or --dsf) with buffers of BUFFER samples (20 ms, which leaves a loaded machine
# room), and the one new stream must equal the file.
play() {
  local name=$1 forms=$2 kind=$3 file=$4 buffer=$5
  "$host/zelvo-machine" set device.endpoint.formats "$forms" || { status=1; return; }
  local streams_before
  streams_before=$(stream_count)
  if ! run_wine 60 "$win/asio-host.exe" play "Zelvo Audio" "--$kind" "$(windows_path "$file")" \
    --buffer "$buffer" </dev/null >"$work/play.log" 2>&1; then
    echo "FAILED $name: asio-host play"; tr -d '\r' <"$work/play.log"; status=1; return
  fi
  check_new_stream "$name" "$file" "$streams_before"
}

# check_new_stream NAME FILE STREAMS-BEFORE: the machine recorded one new stream since, equal to FILE.
check_new_stream() {
  local name=$1 file=$2 before=$3
  if [ "$(stream_count)" -ne "$((before + 1))" ]; then
    echo "FAILED $name: the device recorded $(($(stream_count) - before)) new streams"; status=1; return
  fi
  # The host hands over the last buffers just before it stops, so the end of a file may not play.
  if ! "$host/playback-record" compare "$file" 0.9 >"$work/compare.log" 2>&1; then
    echo "FAILED $name"; cat "$work/compare.log"; status=1; return
  fi
  echo "ok $name: $(tr '\n' ' ' <"$work/compare.log")"
}
