# Playback of the real 64-bit driver under wine. The simulated device's audio endpoint, built as a
# 64-bit in-process COM server (ZelvoSimEndpoint.dll), takes the place of the MMDevice enumerator
# {BCDE0395-E52F-467C-8E3D-C4579291692E} in this prefix's 64-bit registry view; `asio-host.exe play`
# then drives ZelvoAudioASIOW.dll through wine's COM, threads, events and waitable timers into it.
# The endpoint records into a machine folder (ZELVO_SIM_MACHINE, laid out as docs/machine.md says),
# and playback-record, a Linux program of the host tree, compares the recorded stream with the file
# the host played, bit for bit: 48 kHz 16-bit, 96 kHz 24-bit and 192 kHz 32-bit; native DSD64 is
# refused (below). Then two hosts at once: the endpoint's exclusive stream refuses the second, and
# frees itself when the first host's process is killed.
#
# Wine offers no HID device of its own, so without one the driver has no way to switch the device
# into a DSD mode: it must refuse native DSD64 (canSampleRate ASE_NoClock), as on a machine without
# the control interface, rather than play DSD bits into a device left in PCM mode. The test HID
# device (ZelvoSimHid.sys, a HID minidriver under wine's hidclass.sys on a root device with the
# device's VID, PID and control interface, and its user-mode side zelvo-hid-device.exe) is then
# installed: the driver opens it through hid.dll and offers the DSD rates.
#
# No wine audio driver is loaded (lib.sh disables them, and the enumerator is ours), there is no
# display, and nothing depends on timing finer than the stream's own periods: the comparison finds
# where the file starts in the recording and ignores what the driver played before and after it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/playback_lib.sh"
source "$(dirname "$0")/test_device_lib.sh"
[ -f "$win/ZelvoAudioASIOW.dll" ] || { echo "missing $win/ZelvoAudioASIOW.dll"; exit 1; }
playback_setup || exit 1

new_prefix || exit 1
run_wine 60 regsvr32 /s "$(windows_path "$win/ZelvoAudioASIOW.dll")" || { echo "regsvr32 failed"; exit 1; }
use_simulated_endpoint || exit 1

status=0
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

# Exclusive access across processes, through the machine: while one host plays, a second host's
# stream is refused (the endpoint answers AUDCLNT_E_DEVICE_IN_USE, so its createBuffers fails and
# nothing is recorded); when the first host's process is killed while it plays, the system closes
# what it held, and the next host plays.
exclusive() {
  "$host/zelvo-machine" set device.endpoint.formats 16 || { status=1; return; }
  "$host/playback-record" wav "$work/long.wav" 48000 16 30 || { status=1; return; }
  local before holder waited=0
  before=$(stream_count)
  wine "$win/asio-host.exe" play "Zelvo Audio" --wav "$(windows_path "$work/long.wav")" --buffer 960 \
    </dev/null >"$work/holder.log" 2>&1 &
  holder=$!
  while [ "$(stream_count)" -le "$before" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  if [ "$(stream_count)" -le "$before" ]; then
    echo "FAILED exclusive: the first host opened no stream"; kill -9 $holder; status=1; return
  fi
  if run_wine 60 "$win/asio-host.exe" play "Zelvo Audio" --wav "$(windows_path "$work/48k16.wav")" \
    --buffer 960 </dev/null >"$work/second.log" 2>&1; then
    echo "FAILED exclusive: a second host played while the first held the endpoint"; status=1
  elif [ "$(stream_count)" -ne "$((before + 1))" ]; then
    echo "FAILED exclusive: the second host's stream was recorded"; status=1
  else
    echo "ok exclusive: a second host is refused ($(tr -d '\r' <"$work/second.log" | head -1))"
  fi
  kill -9 $holder 2>/dev/null
  wait $holder 2>/dev/null
  play "exclusive: after the first host died" 16 wav "$work/48k16.wav" 960
}
exclusive

# The HID minidriver may import ntoskrnl.exe and hidclass.sys only: wine loads anything else as a
# plain DLL.
imports=$(x86_64-w64-mingw32-objdump -p "$win/ZelvoSimHid.sys" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | tr '\n' ' ')
if [ "$imports" = "hidclass.sys ntoskrnl.exe " ]; then
  echo "ok ZelvoSimHid.sys imports ntoskrnl.exe and hidclass.sys only"
else
  echo "FAILED ZelvoSimHid.sys imports: $imports"; status=1
fi

test_device_install hid ZelvoSimHid && test_devices_restart && test_device_serve hid || exit 1
# Native DSD plays 32-bit samples at the carrier rate: the endpoint takes 32 bits.
"$host/zelvo-machine" set device.endpoint.formats 32 || exit 1
run_wine 60 "$win/asio-host.exe" info "Zelvo Audio" </dev/null 2>&1 | tr -d '\r' >"$work/info.txt"
dsd_offered=$(sed -n '/^DSD rates/,/^[^ ]/p' "$work/info.txt" | grep -c 'ASE_OK')
if [ "$dsd_offered" -eq 4 ]; then
  echo "ok the HID device opens: DSD64 to DSD512 are offered"
else
  echo "FAILED the driver offers $dsd_offered DSD rates with the HID device:"; cat "$work/info.txt"; status=1
fi

# Native DSD64 to DSD512, bit for bit in the mode the vendor command set, with the record showing
# the exact reports (the profile's 64-byte output report) and the device back in PCM after the stream.
for dsd in 64 128 256 512; do
  "$host/playback-record" dsf "$work/dsd$dsd.dsf" 1 $dsd || exit 1
done
play_dsd_native() {
  local dsd=$1 command=$2 selector=$3 before
  before=$(hid_report_count)
  play "native DSD$dsd" 32 dsf "$work/dsd$dsd.dsf" $((dsd * 882))
  expect_reports "native DSD$dsd" "$before" "$(vendor_report "$command" "$selector" 2e)" \
    "$(vendor_report "$command" "$selector" 08)"
  expect_pcm_mode "native DSD$dsd"
}
play_dsd_native 64 f5 32
play_dsd_native 128 f6 33
play_dsd_native 256 f7 34
play_dsd_native 512 f7 36

# DoP: its PCM buffers first leave every DSD mode; the driver recognises the markers in what the host
# plays, switches DoP decoding on and publishes DSD64 in the status block, and switches DoP off when
# the buffers go. Three seconds, so that the block's watcher sees the stream on a busy machine.
"$host/playback-record" dsf "$work/dop64.dsf" 3 64 || exit 1
before=$(hid_report_count)
"$host/zelvo-machine" set device.endpoint.formats 24 || exit 1
streams_before=$(stream_count)
block_watch_start "$win/status-block.exe" "$work/dop-block.log" || status=1
if run_wine 60 "$win/asio-host.exe" play "Zelvo Audio" --dop --dsf "$(windows_path "$work/dop64.dsf")" \
  --buffer 3528 </dev/null >"$work/play.log" 2>&1; then
  check_new_stream "DoP DSD64 at 176.4 kHz 24-bit" "$work/dop64.dsf" "$streams_before"
else
  echo "FAILED DoP: asio-host play"; tr -d '\r' <"$work/play.log"; status=1
fi
block_watch_stop
expect_dop64_published "DoP" "$work/dop-block.log"
expect_reports "DoP" "$before" "${dsd_disabling_reports[@]}" "$(vendor_report f8 35 01)" "$(vendor_report f8 35 00)"
expect_pcm_mode "DoP"

# The device's faults, each on a restarted device (test_device_lib.sh).
"$host/zelvo-machine" set device.endpoint.formats 32 || exit 1
driver_host() { run_wine 60 "$win/asio-host.exe" "$@"; }
restart_devices() {
  run_wine 30 "$(test_device_tool hid)" configure </dev/null && test_devices_restart && test_device_serve hid
}
hid_fault_checks driver_host restart_devices 4
exit $status
