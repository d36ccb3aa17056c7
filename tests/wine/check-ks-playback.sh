# Playback of the real 32-bit driver under wine into the test KS render device: ZelvoSimKs.sys, a
# kernel driver of the win64 tree, loaded by wine's kernel (winedevice.exe) on a root device whose
# instance path carries the profile's VID, PID and interface number, and listed in KSCATEGORY_AUDIO
# and KSCATEGORY_RENDER. Its user-mode side, zelvo-ks-device.exe, configures it from the machine
# profile and records what it plays into the machine folder in the rig's format, so playback-record
# compares each stream with the file the host played, bit for bit once the record's glitches are
# taken out. The driver is registered in the prefix's 32-bit view and played by ks-test-host.exe
# (asio-host's commands, 32-bit), which supplies SetupDiGetDeviceInterfaceAlias (a stub in wine
# 8.0); pins are created by the test-only ksuser.dll in syswow64 (docs/windows.md).
#
# Cases: the driver's ASIO queries answer as on the rig with the same profile; PCM at several rates
# of the profile up to its highest, 16, 24 and 32 bits, by hosts that call outputReady and that do
# not, and with the device's requests pending; DoP; start, stop and start again; a second host
# refused while the first plays on; a host killed while it plays, after which the next one plays;
# an unplug that brings the host one reset request and leaves no device.
# These run without the device's HID interface (and the rig's reference too). Then the test HID
# device (ZelvoSimHid.sys under wine's hidclass.sys) is added: native DSD and DoP with the vendor
# reports, the device's mode deciding what the pin plays as on the rig.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/playback_lib.sh"
source "$(dirname "$0")/test_device_lib.sh"

win64=$ZELVO_WIN64_TREE/bin
win32=$ZELVO_WIN32_TREE/bin
for file in "$win64/ZelvoSimKs.sys" "$win64/zelvo-ks-device.exe" "$win32/ZelvoAudioASIO.dll" \
  "$win32/ks-test-host.exe" "$win32/wine-standins/ksuser.dll" "$host/zelvo-machine" "$host/playback-record" \
  "$host/asio-host" "$host/system32/regsvr32.exe" "$host_tree/lib/ZelvoAudioASIO.so"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done

work=$(mktemp -d /tmp/zelvo-ks-playback.XXXXXX)
trap 'zelvo_cleanup; rm -rf "$work"' EXIT
status=0

# The driver may import ntoskrnl.exe only: wine loads anything else as a plain DLL.
imports=$(x86_64-w64-mingw32-objdump -p "$win64/ZelvoSimKs.sys" | awk '/DLL Name:/ { print $3 }' | sort -u)
if [ "$imports" = "ntoskrnl.exe" ]; then
  echo "ok ZelvoSimKs.sys imports ntoskrnl.exe only"
else
  echo "FAILED ZelvoSimKs.sys imports: $imports"; status=1
fi

export ZELVO_MACHINE=$work/machine ZELVO_SIM_MACHINE=$(windows_path "$work/machine")
"$host/zelvo-machine" create "$ZELVO_MACHINE" >/dev/null && "$host/zelvo-machine" set device.hid.present no || exit 1

new_prefix || exit 1
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;ksuser=n"
cp "$win32/wine-standins/ksuser.dll" "$WINEPREFIX/drive_c/windows/syswow64/ksuser.dll" || exit 1
test_device_install ks ZelvoSimKs || exit 1
test_devices_restart
test_device_serve ks || exit 1
echo "ok the device is installed, started and configured"
driver_dll=$(windows_path "$win32/ZelvoAudioASIO.dll")
run_wine 60 "$WINEPREFIX/drive_c/windows/syswow64/regsvr32.exe" /s "$driver_dll" || { echo "regsvr32 failed"; exit 1; }

ks_host() { run_wine "$1" "$win32/ks-test-host.exe" "$driver_dll" "${@:2}"; }

# info_against_rig NAME [rates]: the driver's queries (or only its sample and DSD rates) against the
# rig's 32-bit driver on a machine with the same profile.
info_against_rig() {
  local reference=$work/rig-machine
  rm -rf "$reference"
  "$host/zelvo-machine" create "$reference" >/dev/null && cp "$ZELVO_MACHINE/profile.ini" "$reference/profile.ini" &&
    ZELVO_MACHINE=$reference "$host/system32/regsvr32.exe" /s "$(windows_path "$host_tree/lib/ZelvoAudioASIO.so")" &&
    ZELVO_MACHINE=$reference "$host/asio-host" info "Zelvo Audio" 2>&1 | grep -v '^  CLSID\|^  Library' >"$work/rig-info.txt"
  ks_host 60 info "Zelvo Audio" </dev/null 2>&1 | tr -d '\r' | grep -v '^  CLSID\|^  Library' >"$work/wine-info.txt"
  if [ "${2:-}" = rates ]; then
    local file
    for file in "$work/rig-info.txt" "$work/wine-info.txt"; do
      sed -n '/^Sample rates/,/^Future/p' "$file" >"$file.rates" && mv "$file.rates" "$file"
    done
  fi
  if ! grep -q '^Sample rates' "$work/rig-info.txt"; then
    echo "FAILED $1: no reference from the rig"; cat "$work/rig-info.txt"; status=1
  elif diff "$work/rig-info.txt" "$work/wine-info.txt" >"$work/info.diff"; then
    echo "ok $1: the ASIO queries answer as on the rig ($(grep -c 'ASE_OK' "$work/wine-info.txt") rates supported)"
  else
    echo "FAILED $1 differs from the rig:"; cat "$work/info.diff"; status=1
  fi
}
info_against_rig "info"

# ks_play NAME FILE BUFFER [OPTIONS]: FILE through the driver; the one new stream must equal it.
ks_play() {
  local name=$1 file=$2 buffer=$3 before
  shift 3
  before=$(stream_count)
  if ! ks_host 60 play "Zelvo Audio" "$@" "$(windows_path "$file")" --buffer "$buffer" </dev/null >"$work/play.log" 2>&1; then
    echo "FAILED $name: play"; tr -d '\r' <"$work/play.log"; status=1; return
  fi
  check_new_stream "$name" "$file" "$before"
  check_states "$name"
}

one_run="stop>acquire acquire>pause pause>run run>pause pause>acquire acquire>stop "
last_stream() { awk '$1 == "stream-open" { id = $2 } END { print id }' "$ZELVO_MACHINE/logs/device.log"; }

# check_states NAME [RUNS]: the last stream's pin went up to RUN and back down to STOP one step at a
# time, RUNS times (1).
check_states() {
  local states expected="" run
  for run in $(seq "${2:-1}"); do expected+=$one_run; done
  states=$(awk -v id="$(last_stream)" '$1 == "ks-state" && $2 == id { printf "%s>%s ", $3, $4 }' \
    "$ZELVO_MACHINE/logs/device.log")
  if [ "$states" != "$expected" ]; then
    echo "FAILED $1: the pin's states were $states"; status=1
  fi
}

# depth BITS: the device's render pin takes only that depth, so the driver chooses it.
depth() {
  "$host/zelvo-machine" set device.ks.pins "in sink: pcm 2 $1-$1 32000-384000 | out source: pcm 2 16-32 32000-384000" &&
    run_wine 30 "$win64/zelvo-ks-device.exe" configure </dev/null
}

for form in "44100 16 882" "96000 24 1920" "192000 32 3840" "384000 32 7680"; do
  set -- $form
  "$host/playback-record" wav "$work/$1-$2.wav" "$1" "$2" 1 && depth "$2" || exit 1
  ks_play "$1 Hz $2-bit" "$work/$1-$2.wav" "$3" --wav
done
"$host/playback-record" wav "$work/48000-16.wav" 48000 16 1 && depth 16 || exit 1
ks_play "48000 Hz 16-bit, a host that calls outputReady" "$work/48000-16.wav" 960 --output-ready --wav
# A device whose property and reset requests complete after the call has returned.
"$host/zelvo-machine" set device.ks.pending_requests yes && depth 16 || exit 1
ks_play "48000 Hz 16-bit, requests that pend" "$work/48000-16.wav" 960 --wav
"$host/zelvo-machine" set device.ks.pending_requests no || exit 1
"$host/playback-record" dsf "$work/dsd64.dsf" 1 && depth 24 || exit 1
ks_play "DoP (DSD64 at 176400 Hz, 24-bit)" "$work/dsd64.dsf" 3528 --dop --dsf

# Exclusive access: while one host plays, a second host's pin is refused (one instance per pin
# factory), so its createBuffers fails and nothing of it is recorded; the first plays on to its end.
# play_in_background LOG BEFORE: a host plays long.wav in the background (its process in $holder); true
# once the device has more streams than BEFORE, false when none opened within 60 s.
play_in_background() {
  local waited=0
  wine "$win32/ks-test-host.exe" "$driver_dll" play "Zelvo Audio" --wav "$(windows_path "$work/long.wav")" \
    --buffer 960 </dev/null >"$1" 2>&1 &
  holder=$!
  while [ "$(stream_count)" -le "$2" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ "$(stream_count)" -gt "$2" ]
}

exclusive() {
  "$host/playback-record" wav "$work/long.wav" 48000 16 4 && depth 16 || { status=1; return; }
  local before holder
  before=$(stream_count)
  if ! play_in_background "$work/holder.log" "$before"; then
    echo "FAILED exclusive: the first host opened no stream"; kill -9 $holder; status=1; return
  fi
  if ks_host 60 play "Zelvo Audio" --wav "$(windows_path "$work/44100-16.wav")" --buffer 882 </dev/null \
    >"$work/second.log" 2>&1; then
    echo "FAILED exclusive: a second host played while the first held the pin"; status=1
  else
    echo "ok exclusive: a second host is refused ($(tr -d '\r' <"$work/second.log" | tail -1))"
  fi
  if ! wait $holder; then
    echo "FAILED exclusive: the first host"; tr -d '\r' <"$work/holder.log"; status=1; return
  fi
  check_new_stream "exclusive: the first host played on" "$work/long.wav" "$before"
}
exclusive

# A host killed while it plays: the system closes its pin, which frees the factory for the next host.
killed() {
  local before holder opened=yes
  before=$(stream_count)
  play_in_background "$work/killed.log" "$before" || opened=no
  kill -9 $holder 2>/dev/null
  wait $holder 2>/dev/null
  [ $opened = yes ] || { echo "FAILED killed: the host opened no stream"; status=1; return; }
  ks_play "after a host was killed while playing" "$work/44100-16.wav" 882 --wav
}
killed

# Start, stop and start again on the same buffers: one stream whose pin runs twice, and plays in both.
restart() {
  local before frames
  before=$(stream_count)
  if ! ks_host 60 restart "Zelvo Audio" 960 25 </dev/null >"$work/restart.log" 2>&1; then
    echo "FAILED restart"; tr -d '\r' <"$work/restart.log"; status=1; return
  fi
  [ "$(stream_count)" -eq "$((before + 1))" ] || { echo "FAILED restart: not one new stream"; status=1; return; }
  check_states "restart" 2
  frames=$(awk -v id="$(last_stream)" '$1 == "stream-close" && $2 == id { print $3 }' "$ZELVO_MACHINE/logs/device.log")
  if [ "${frames:-0}" -lt $((2 * 25 * 960)) ]; then
    echo "FAILED restart: the device played ${frames:-no} frames of two runs of 25 periods"; status=1
  else
    echo "ok $(tr -d '\r' <"$work/restart.log"), the device played $frames frames in two runs"
  fi
}
restart

# With the test HID device on the same machine (the device's control interface plugged in): the
# driver offers the rates the rig's does with its HID interface (the earlier plays changed its
# current rate), plays native DSD64 to DSD256 (the 32-bit driver offers no DSD512, as on the rig) bit
# for bit into the pin in the mode the vendor command set, with the exact reports (the end of its
# buffers leaves all four DSD modes) and the device back in PCM, and DoP (three seconds, for the
# status block's watcher) with the DoP commands around it, after the four DSD modes' disabling
# commands its PCM buffers send first, and DSD64 published in the status block. Then the faults.
with_hid() {
  "$host/zelvo-machine" set device.hid.present yes || { status=1; return; }
  test_device_install hid ZelvoSimHid && test_devices_restart && test_device_serve ks && test_device_serve hid ||
    { status=1; return; }
  "$host/zelvo-machine" set device.ks.pins "in sink: pcm 2 32-32 32000-768000 | out source: pcm 2 16-32 32000-384000" &&
    run_wine 30 "$win64/zelvo-ks-device.exe" configure </dev/null || { status=1; return; }
  info_against_rig "rates with the HID device" rates
  local dsd command selector before
  for form in "64 f5 32" "128 f6 33" "256 f7 34"; do
    set -- $form
    "$host/playback-record" dsf "$work/dsd$1.dsf" 1 "$1" || { status=1; return; }
    before=$(hid_report_count)
    ks_play "native DSD$1" "$work/dsd$1.dsf" $(($1 * 882)) --dsf
    expect_reports "native DSD$1" "$before" "$(vendor_report "$2" "$3" 2e)" "${dsd_disabling_reports[@]}"
    expect_pcm_mode "native DSD$1"
  done
  depth 24 || { status=1; return; }
  "$host/playback-record" dsf "$work/dop64.dsf" 3 64 || { status=1; return; }
  before=$(hid_report_count)
  block_watch_start "$win32/status-block.exe" "$work/dop-block.log" || status=1
  ks_play "DoP with the HID device" "$work/dop64.dsf" 3528 --dop --dsf
  block_watch_stop
  expect_dop64_published "DoP" "$work/dop-block.log"
  expect_reports "DoP" "$before" "${dsd_disabling_reports[@]}" "$(vendor_report f8 35 01)" "$(vendor_report f8 35 00)"
  expect_pcm_mode "DoP"
  "$host/zelvo-machine" set device.ks.pins "in sink: pcm 2 32-32 32000-768000 | out source: pcm 2 16-32 32000-384000" ||
    { status=1; return; }
  hid_fault_checks ks_host_60 restart_devices 3
}
ks_host_60() { ks_host 60 "$@"; }
restart_devices() {
  run_wine 30 "$(test_device_tool hid)" configure </dev/null && test_devices_restart && test_device_serve ks &&
    test_device_serve hid
}
with_hid

# Unplug while playing: the device's streams end, its interfaces are disabled and its requests fail;
# the driver asks the host for one reset and stops calling back. Afterwards there is no device.
unplug() {
  "$host/zelvo-machine" set device.faults.unplug_after_ms 500 &&
    run_wine 30 "$win64/zelvo-ks-device.exe" configure </dev/null || { status=1; return; }
  ks_host 60 play "Zelvo Audio" --wav "$(windows_path "$work/long.wav")" --buffer 960 </dev/null >"$work/unplug.log" 2>&1
  local played=$? summary
  summary=$(tr -d '\r' <"$work/unplug.log" | grep '^Summary')
  if [ $played -eq 0 ]; then
    echo "FAILED unplug: the host played to the end"; status=1
  elif ! grep -q '^unplug ' "$ZELVO_MACHINE/logs/device.log"; then
    echo "FAILED unplug: the device recorded no unplug"; status=1
  elif [[ $summary != *", 1 reset requests" ]]; then
    echo "FAILED unplug: not one reset request"; tr -d '\r' <"$work/unplug.log"; status=1
  else
    echo "ok unplug: the stream ended with one reset request ($summary)"
  fi
  if ks_host 60 info "Zelvo Audio" </dev/null >"$work/gone.log" 2>&1; then
    echo "FAILED unplug: the driver still finds the device"; status=1
  else
    echo "ok unplug: the device is gone ($(tr -d '\r' <"$work/gone.log" | tail -1))"
  fi
}
unplug

exit $status
