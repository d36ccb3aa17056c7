# Playback of the real 64-bit driver under wine. The simulated device's audio endpoint, built as a
# 64-bit in-process COM server (ZelvoSimEndpoint.dll), takes the place of the MMDevice enumerator
# {BCDE0395-E52F-467C-8E3D-C4579291692E} in this prefix's 64-bit registry view; `asio-host.exe play`
# then drives ZelvoAudioASIOW.dll through wine's COM, threads, events and waitable timers into it.
# The endpoint records into a machine folder (ZELVO_SIM_MACHINE, laid out as docs/machine.md says),
# and playback-record, a Linux program of the host tree, compares the recorded stream with the file
# the host played, bit for bit: 48 kHz 16-bit, 96 kHz 24-bit and 192 kHz 32-bit.
#
# Wine offers no HID device, so the driver has no way to switch the device into a DSD mode: it must
# refuse native DSD64 (canSampleRate ASE_NoClock), as on a machine without the control interface,
# rather than play DSD bits into a device left in PCM mode.
#
# No wine audio driver is loaded (they are disabled below, and the enumerator is ours), there is no
# display, and nothing depends on timing finer than the stream's own periods: the comparison finds
# where the file starts in the recording and ignores what the driver played before and after it.
source "$(dirname "$0")/lib.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=d"

win=$ZELVO_WIN64_TREE/bin
# The Linux tools come from the host tree beside the Windows one (build/win64 -> build/host).
host_tree=${ZELVO_HOST_TREE:-$(dirname "$ZELVO_WIN64_TREE")/$(basename "$ZELVO_WIN64_TREE" | sed 's/win64$/host/')}
host=$host_tree/bin
for file in "$win/ZelvoAudioASIOW.dll" "$win/ZelvoSimEndpoint.dll" "$win/asio-host.exe" \
  "$host/zelvo-machine" "$host/playback-record"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done

windows_path() { echo "Z:${1//\//\\}"; }

work=$(mktemp -d /tmp/zelvo-playback.XXXXXX)
trap 'zelvo_cleanup; rm -rf "$work"' EXIT
export ZELVO_MACHINE=$work/machine
export ZELVO_SIM_MACHINE=$(windows_path "$ZELVO_MACHINE")
"$host/zelvo-machine" create "$ZELVO_MACHINE" >/dev/null || exit 1

new_prefix || exit 1
run_wine 60 regsvr32 /s "$(windows_path "$win/ZelvoAudioASIOW.dll")" || { echo "regsvr32 failed"; exit 1; }
enumerator='HKLM\Software\Classes\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32'
endpoint_dll=$(windows_path "$win/ZelvoSimEndpoint.dll")
run_wine 30 reg add "$enumerator" /ve /d "$endpoint_dll" /f /reg:64 >/dev/null &&
  run_wine 30 reg add "$enumerator" /v ThreadingModel /d Both /f /reg:64 >/dev/null ||
  { echo "cannot register the simulated endpoint"; exit 1; }
[ "$(reg_value 64 "$enumerator")" = "REG_SZ|$endpoint_dll" ] ||
  { echo "the enumerator's InprocServer32 is not the simulated endpoint"; exit 1; }

status=0
stream_count() { cat "$ZELVO_MACHINE/logs/device.log" 2>/dev/null | grep -c '^stream-open '; }
# play NAME FORMS KIND FILE BUFFER: the endpoint accepts only the sample forms FORMS (so the driver
# chooses that depth), the host plays FILE (--wav or --dsf) with buffers of BUFFER samples (20 ms,
# which leaves a loaded machine room), and the one new stream must equal the file.
play() {
  local name=$1 forms=$2 kind=$3 file=$4 buffer=$5
  "$host/zelvo-machine" set device.endpoint.formats "$forms" || { status=1; return; }
  local streams_before
  streams_before=$(stream_count)
  if ! run_wine 60 "$win/asio-host.exe" play "Zelvo Audio" "--$kind" "$(windows_path "$file")" \
    --buffer "$buffer" </dev/null >"$work/play.log" 2>&1; then
    echo "FAILED $name: asio-host play"; tr -d '\r' <"$work/play.log"; status=1; return
  fi
  if [ "$(stream_count)" -ne "$((streams_before + 1))" ]; then
    echo "FAILED $name: the simulated endpoint recorded no new stream"; status=1; return
  fi
  # The host hands over the last buffers just before it stops, so the end of a file may not play.
  if ! "$host/playback-record" compare "$file" 0.9 >"$work/compare.log" 2>&1; then
    echo "FAILED $name"; cat "$work/compare.log"; status=1; return
  fi
  echo "ok $name: $(tr '\n' ' ' <"$work/compare.log")"
}

"$host/playback-record" wav "$work/48k16.wav" 48000 16 1 &&
  "$host/playback-record" wav "$work/96k24.wav" 96000 24 1 &&
  "$host/playback-record" wav "$work/192k32.wav" 192000 32 1 &&
  "$host/playback-record" dsf "$work/dsd64.dsf" 1 || exit 1
play "48 kHz 16-bit" 16 wav "$work/48k16.wav" 960
play "96 kHz 24-bit" 24 wav "$work/96k24.wav" 1920
play "192 kHz 32-bit" 32 wav "$work/192k32.wav" 3840

# Native DSD64 without a control interface: refused before anything streams.
streams_before=$(stream_count)
if run_wine 60 "$win/asio-host.exe" play "Zelvo Audio" --dsf "$(windows_path "$work/dsd64.dsf")" \
  --buffer 56448 </dev/null >"$work/play.log" 2>&1; then
  echo "FAILED native DSD64 without HID: asio-host played it"; status=1
elif ! tr -d '\r' <"$work/play.log" | grep -q 'canSampleRate returned ASE_NoClock'; then
  echo "FAILED native DSD64 without HID: not refused by canSampleRate"; tr -d '\r' <"$work/play.log"; status=1
elif [ "$(stream_count)" -ne "$streams_before" ]; then
  echo "FAILED native DSD64 without HID: a stream was opened"; status=1
else
  echo "ok native DSD64 without HID: refused with ASE_NoClock, nothing streamed"
fi
exit $status
