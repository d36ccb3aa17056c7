# The test devices' kernel drivers under wine (docs/windows.md), shared by the checks that play
# through them. Source after lib.sh and playback_lib.sh, with WINEPREFIX, $work and ZELVO_SIM_MACHINE
# set.
#
# test_device_install DEVICE DRIVER: "zelvo-DEVICE-device.exe install" (win64 tree) puts bin/DRIVER.sys
#   on its root device; false with the tool's output on a failure.
# test_devices_restart: wine cannot open a service it has just added until its server restarts;
#   ends every program of the prefix.
# test_device_serve DEVICE: "zelvo-DEVICE-device.exe serve" in the background, kept running for the
#   check (it keeps winedevice alive), waited for until its device is ready; false with its output
#   when it does not get there.

test_device_tool() { echo "$ZELVO_WIN64_TREE/bin/zelvo-$1-device.exe"; }

test_device_install() {
  run_wine 60 "$(test_device_tool "$1")" install "$(windows_path "$ZELVO_WIN64_TREE/bin/$2.sys")" \
    "$(windows_path "$work/driver-$1")" >"$work/install-$1.log" 2>&1 ||
    { echo "FAILED install of the $1 device"; cat "$work/install-$1.log"; return 1; }
}

test_devices_restart() { wineserver -k && wineserver -w; }

test_device_serve() {
  local ready=$work/ready-$1 waited=0 serving
  rm -f "$ready"
  # Wine's output goes to a file: a service started by the tool inherits it, so a pipe never closes.
  wine "$(test_device_tool "$1")" serve "$(windows_path "$ready")" </dev/null >"$work/serve-$1.log" 2>&1 &
  serving=$!
  while [ ! -f "$ready" ] && [ $waited -lt 600 ] && kill -0 $serving 2>/dev/null; do
    sleep 0.1; waited=$((waited + 1))
  done
  [ -f "$ready" ] || { echo "FAILED the $1 device did not start"; cat "$work/serve-$1.log"; return 1; }
}

# The test HID device's record: the reports it took ("hid-report device.hid 00 f5 21 ...").
# hid_report_count: the reports recorded so far.
# vendor_report COMMAND SELECTOR PARAMETER: a vendor command's report bytes as the record shows them,
#   padded with zeros to the profile's 64-byte output report.
# dsd_disabling_reports: the four DSD modes' disabling reports, in table order.
# expect_reports NAME COUNT-BEFORE REPORT...: the reports recorded since were exactly these, in order;
#   sets status=1 otherwise.
# expect_pcm_mode NAME: the device is back in PCM without DoP; sets status=1 otherwise.
# block_watch_start STATUS-BLOCK-EXE LOG: status-block --watch of that build writes every change of the
#   drivers' status block to LOG, from before the next driver is loaded until block_watch_stop.
# expect_dop64_published NAME LOG: while the stream played, the block showed a DSD signal, and neither
#   a higher DSD rate nor native DSD mode: DoP DSD64 as the driver recognised it; sets status=1 otherwise.
hid_reports() { grep '^hid-report device.hid ' "$ZELVO_MACHINE/logs/device.log" 2>/dev/null; }
hid_report_count() { hid_reports | wc -l; }

vendor_report() {
  local bytes="00 $1 21 $2 $3" i
  for ((i = 5; i < 64; i++)); do bytes+=" 00"; done
  echo "hid-report device.hid $bytes"
}

# The four DSD modes' disabling reports in table order: what a PCM createBuffers sends once the
# device is its own (a session that did not end may have left a DSD mode on), and what the 32-bit
# driver's buffers send when they go after native DSD.
dsd_disabling_reports=("$(vendor_report f5 32 08)" "$(vendor_report f6 33 08)" "$(vendor_report f7 34 08)"
  "$(vendor_report f7 36 08)")

expect_reports() {
  local name=$1 before=$2 expected got
  shift 2
  expected=$(printf '%s\n' "$@")
  got=$(hid_reports | tail -n +$((before + 1)))
  if [ "$got" = "$expected" ]; then
    echo "ok $name: the device took the $# vendor reports in order"
  else
    echo "FAILED $name: the device took other reports:"; echo "$got" | cut -c1-60; status=1
  fi
}

expect_pcm_mode() {
  local state
  state=$(tr -d '\r' <"$ZELVO_MACHINE/devices/hid.state" 2>/dev/null)
  if [ "$state" = "pcm off" ]; then
    echo "ok $1: the device is back in PCM"
  else
    echo "FAILED $1: the device was left in $state"; status=1
  fi
}

# hid_fault_checks HOST RESTART OFFERED: the device's faults from its profile, each after RESTART
# (which configures the HID device and restarts the devices: the driver reads its configuration
# when it loads, and wine loads it again as its server starts), through HOST (runs asio-host's
# command line with the driver "Zelvo Audio"), which offers OFFERED DSD rates with a working device
# and its endpoint or pin taking 32 bits. A short output report (the commands do not fit) or a
# refused open (every open, or only the overlapped one) leaves no DSD rate; a failing write lets
# them be offered but makes createBuffers fail with nothing streamed and nothing taken. Sets
# status=1 on a failure.
hid_fault_checks() {
  local host_command=$1 restart=$2 offered_with_device=$3 fault offered log_before before
  dsd_rates_offered() {
    $host_command info "Zelvo Audio" </dev/null 2>&1 | tr -d '\r' >"$work/info.txt"
    sed -n '/^DSD rates/,/^[^ ]/p' "$work/info.txt" | grep -c 'ASE_OK'
  }
  for fault in "output_report_length 4 a 4-byte output report" "fault open a refused open" \
    "fault overlapped_open a refused overlapped open"; do
    set -- $fault
    "$host/zelvo-machine" set "device.hid.$1" "$2" && $restart || { status=1; return; }
    shift 2
    offered=$(dsd_rates_offered)
    if [ "$offered" -eq 0 ]; then
      echo "ok $*: no DSD rate is offered"
    else
      echo "FAILED $*: $offered DSD rates are offered"; cat "$work/info.txt"; status=1
    fi
  done
  "$host/zelvo-machine" set device.hid.output_report_length 64 && "$host/zelvo-machine" set device.hid.fault write &&
    $restart || { status=1; return; }
  log_before=$(wc -l <"$ZELVO_MACHINE/logs/device.log") before=$(hid_report_count)
  offered=$(dsd_rates_offered)
  if [ "$offered" -ne "$offered_with_device" ]; then
    echo "FAILED a failing write: $offered DSD rates are offered"; status=1
  elif $host_command play "Zelvo Audio" --dsf "$(windows_path "$work/dsd64.dsf")" --buffer 56448 \
    </dev/null >"$work/play.log" 2>&1; then
    echo "FAILED a failing write: asio-host played native DSD64"; status=1
  elif ! tr -d '\r' <"$work/play.log" | grep -q 'createBuffers.*returned ASE_HWMalfunction'; then
    echo "FAILED a failing write: not refused by createBuffers"; tr -d '\r' <"$work/play.log"; status=1
  # createBuffers opens the stream before it switches the device: it may open, but never starts.
  elif [ "$(tail -n +$((log_before + 1)) "$ZELVO_MACHINE/logs/device.log" |
    awk '$1 == "start" || ($1 == "stream-close" && $3 != 0) { n++ } END { print n + 0 }')" -ne 0 ] ||
    [ "$(hid_report_count)" -ne "$before" ]; then
    echo "FAILED a failing write: something was streamed or taken"; tail -5 "$ZELVO_MACHINE/logs/device.log"
    status=1
  else
    echo "ok a failing write: createBuffers fails with ASE_HWMalfunction, nothing streamed"
  fi
  "$host/zelvo-machine" set device.hid.fault none
}

block_watch_start() {
  timeout 300 wine "$1" --watch --interval 5 </dev/null >"$2" 2>/dev/null &
  block_watch_pid=$!
  local i
  for i in $(seq 600); do  # its first line: the block, or that it waits for one
    [ -s "$2" ] && return 0
    kill -0 "$block_watch_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAILED status-block --watch did not start"
  return 1
}

block_watch_stop() {
  kill "$block_watch_pid" 2>/dev/null
  wait "$block_watch_pid" 2>/dev/null
}

expect_dop64_published() {
  if grep -q '] DSD signal present: 0 -> 1' "$2" && ! grep -qE '] (DSD128|DSD256|DSD512|native DSD mode): 0 -> 1' "$2"; then
    echo "ok $1: the status block showed DoP DSD64"
  else
    echo "FAILED $1: the status block did not show DoP DSD64 alone:"
    tr -d '\r' <"$2"
    status=1
  fi
}
