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
# Wine offers no HID device, so the driver has no way to switch the device into a DSD mode: it must
# refuse native DSD64 (canSampleRate ASE_NoClock), as on a machine without the control interface,
# rather than play DSD bits into a device left in PCM mode.
#
# No wine audio driver is loaded (lib.sh disables them, and the enumerator is ours), there is no
# display, and nothing depends on timing finer than the stream's own periods: the comparison finds
# where the file starts in the recording and ignores what the driver played before and after it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/playback_lib.sh"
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
exit $status
