# Deployer.exe on wine's Win32, with the package folder as Setup lays it down: the 32-bit driver in
# the package folder and the 64-bit one in x64\, both under one file name, Deployer beside them
# with a stand-in certificate tool (certmgr-log.exe, which records how it was started) in
# CertMgr\x64\, and the test INF packages in the driver folders. Its configuration sits in HKLM
# "SOFTWARE\Zelvo\Zelvo Audio" (64-bit view) with every step enabled.
#
# Run once as Windows 7 and once as Windows 10 (a fresh prefix each), each time an installation
# and then an uninstallation, checked in the order Deployer works: the certificate tool's two
# starts on the written certificate, both certificate files deleted again; the driver search path
# with the version's driver folder and the signing policy; each driver registered by wine's own
# regsvr32 in its own registry view, pointing at its own file; the quoted autostart value; the
# restart question answered by answer-box.exe on a virtual display (No as Windows 7, Yes as
# Windows 10: only Yes asks wine for a restart); the completion marker, exit status 0, the driver
# binaries; on Windows 10 the debug lines of its driver folder. The uninstallation takes all of it
# back. A last run without a display, where no message box can be shown, must not restart.
source "$(dirname "$0")/lib.sh"
tree=$ZELVO_WIN64_TREE
win=$tree/bin
deployer=$win/Deployer.exe
data=$tree/tests/installer/package
for file in "$deployer" "$win/ZelvoAudioASIOW.dll" "$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll" "$win/answer-box.exe" \
  "$win/certmgr-log.exe" "$data/ZelvoAuUAC.inf" "$data/ZelvoAuCtl.inf"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed for the restart question"; exit 1; }

work=$(mktemp -d /tmp/zelvo-deployer.XXXXXX)
xvfb_pid=
trap 'zelvo_cleanup; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
# A virtual display of our own, for the message box.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
display=:$(cat "$work/display")

status=0
fail() { echo "check-deployer ($version): $*"; status=1; }
# The tools run unwaited-for: give them a bounded while to finish.
wait_for() {  # wait_for COMMAND...: true once COMMAND succeeds, within 60 s
  for _ in $(seq 1 60); do "$@" && return 0; sleep 1; done
  return 1
}
add_value() {  # add_value KEY NAME TYPE DATA
  run_wine 30 reg add "$1" /v "$2" /t "$3" /d "$4" /reg:64 /f >/dev/null 2>&1 || fail "reg add $1 $2 failed"
}
data_of() { reg_value "$@" | cut -d'|' -f2-; }

config='HKLM\SOFTWARE\Zelvo\Zelvo Audio'
version_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion'
signing_key='HKLM\SOFTWARE\Policies\Microsoft\Windows\DeviceInstall\Settings'
run_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
asio_key='HKLM\SOFTWARE\ASIO\Zelvo Audio'
folder='C:\Program Files\Zelvo\Zelvo Audio'
question='System restart required'

# prepare VERSION: a fresh prefix set to VERSION with the package folder and the configuration.
prepare() {
  new_prefix || return 1
  run_wine 60 winecfg -v "$1" || { fail "winecfg -v $1 failed"; return 1; }
  package="$WINEPREFIX/drive_c/Program Files/Zelvo/Zelvo Audio"
  drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
  mkdir -p "$package/x64" "$package/CertMgr/x64"
  cp "$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll" "$package/ZelvoAudioASIO.dll"
  cp "$win/ZelvoAudioASIOW.dll" "$package/x64/ZelvoAudioASIO.dll"
  cp "$deployer" "$package/"
  cp "$win/certmgr-log.exe" "$package/CertMgr/x64/CertMgr.exe"
  local generation
  for generation in DriverProj Driver DriverXP; do
    mkdir -p "$package/$generation"
    cp "$data"/ZelvoAu*.inf "$data"/ZelvoAu*.sys "$package/$generation/"
  done
  add_value "$config" InstallPath REG_SZ "$folder\\"
  add_value "$config" CoInstallFlags REG_DWORD 47  # certificate, drivers, DLL, autostart, restart
  add_value "$config" AsioWDllFileName REG_SZ ZelvoAudioASIO.dll
  add_value "$config" AcplExecFileName REG_SZ ZelvoAudioACPLUI.exe
  add_value "$config" AutoRunRegKeyName REG_SZ ZelvoAudioACPLUI
  # What a fresh Windows has that wine's prefix lacks: the driver search path and the policies key.
  add_value "$version_key" DevicePath REG_EXPAND_SZ '%SystemRoot%\inf'
  run_wine 30 reg add 'HKLM\SOFTWARE\Policies\Microsoft\Windows' /reg:64 /f >/dev/null 2>&1
  export ZELVO_CERTMGR_LOG="$work/certmgr-$1.log"
  rm -f "$ZELVO_CERTMGR_LOG"
}

# deploy ANSWER [ARGS]: runs Deployer on the display while answer-box presses ANSWER (6 Yes, 7 No)
# in the restart question; none: no display and no answer. Its exit status goes to $deployer_status,
# wine's restart requests and the debug output to $work/deployer.err.
deploy() {
  local answer=$1
  shift
  # A fresh server, so that the display (or its absence) is the one of this run.
  timeout 30 wineserver -k 2>/dev/null
  if [ "$answer" = none ]; then
    WINEDEBUG=fixme+advapi,+debugstr run_wine 120 "$package/Deployer.exe" "$@" 2>"$work/deployer.err"
    deployer_status=$?
    return
  fi
  DISPLAY=$display WINEDEBUG=fixme+advapi,+debugstr run_wine 120 "$package/Deployer.exe" "$@" 2>"$work/deployer.err" &
  local pid=$!
  if [ $# -eq 0 ]; then
    DISPLAY=$display run_wine 100 "$win/answer-box.exe" "$question" "$answer" 90 ||
      fail "no restart question to answer"
  fi
  wait $pid
  deployer_status=$?
}
restart_requested() { grep -q 'InitiateSystemShutdownEx.*"System will be restarted in 60 seconds!" 60 0 1' "$work/deployer.err"; }
debug_lines() { grep -o 'OutputDebugStringA "[^"]*' "$work/deployer.err" | sed 's/.*"//; s/\\n$//'; }

registered() {  # registered VIEW FILE: the view's driver entry and its class key name FILE
  local clsid
  [ "$(data_of "$1" "$asio_key" Driver)" = "$2" ] || return 1
  clsid=$(data_of "$1" "$asio_key" CLSID)
  [ -n "$clsid" ] && [ "$(data_of "$1" "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")" = "$2" ]
}
unregistered() { ! reg_key_exists 64 "$asio_key" && ! reg_key_exists 32 "$asio_key"; }
binaries_there() { [ -f "$drivers/ZelvoAuUAC.sys" ] && [ -f "$drivers/ZelvoAuCtl.sys" ]; }
binaries_gone() { [ ! -e "$drivers/ZelvoAuUAC.sys" ] && [ ! -e "$drivers/ZelvoAuCtl.sys" ]; }
certificate_files_gone() { [ ! -e "$package/NewCert.cer" ] && [ ! -e "$package/CertMgr.EXE" ]; }

# round VERSION DRIVER-FOLDER ANSWER
round() {
  version=$1
  local driver_folder=$2 answer=$3 upper expected_debug
  prepare "$version" || return
  deploy "$answer"
  [ "$deployer_status" -eq 0 ] || fail "the installation ended with status $deployer_status"
  [ "$(data_of 64 "$config" CoInstallStatus)" = 0x50 ] || fail "CoInstallStatus is not 80"
  # The certificate tool was started twice, on the certificate Deployer wrote (498 bytes).
  local certificate="$folder\\NewCert.cer"
  printf -- '-add "%s" -s -r localmachine %s\t498\n' "$certificate" root "$certificate" trustedpublisher |
    diff - <(tr -d '\r' <"$ZELVO_CERTMGR_LOG" 2>/dev/null) >/dev/null ||
    fail "the certificate tool's starts: $(cat "$ZELVO_CERTMGR_LOG" 2>/dev/null)"
  wait_for certificate_files_gone || fail "NewCert.cer or CertMgr.EXE left in the package folder"
  upper=$(echo "$folder\\$driver_folder" | tr '[:lower:]' '[:upper:]')
  case "$(data_of 64 "$version_key" DevicePath)" in
    "$upper;"*) ;;
    *) fail "DevicePath lacks $upper: $(data_of 64 "$version_key" DevicePath)" ;;
  esac
  [ "$(data_of 64 "$signing_key" AllSigningEqual)" = 0x1 ] || fail "AllSigningEqual is not 1"
  wait_for registered 64 "$folder\\x64\\ZelvoAudioASIO.dll" || fail "the 64-bit driver is not registered in its view"
  wait_for registered 32 "$folder\\ZelvoAudioASIO.dll" || fail "the 32-bit driver is not registered in its view"
  [ "$(data_of 64 "$run_key" ZelvoAudioACPLUI)" = "\"$folder\\ZelvoAudioACPLUI.exe\" /autostart" ] ||
    fail "autostart value: $(data_of 64 "$run_key" ZelvoAudioACPLUI)"
  if [ "$answer" = 6 ]; then
    restart_requested || fail "Yes did not request the restart"
  else
    ! restart_requested || fail "the answer $answer requested a restart"
  fi
  wait_for binaries_there || fail "driver binaries not copied"
  expected_debug=
  [ "$driver_folder" = DriverProj ] && expected_debug=$'Win10 inf path\nWin10 (bCoInstFlagDrvInst|| bCoInstFlagiAPInst)'
  [ "$(debug_lines)" = "$expected_debug" ] || fail "debug output: $(debug_lines)"

  # The uninstall pass writes the marker again: remove it first to see that it does.
  run_wine 30 reg delete "$config" /v CoInstallStatus /f /reg:64 >/dev/null 2>&1
  deploy "$answer" /U
  [ "$deployer_status" -eq 0 ] || fail "the uninstallation ended with status $deployer_status"
  [ "$(data_of 64 "$config" CoInstallStatus)" = 0x50 ] || fail "CoInstallStatus not written again"
  ! restart_requested || fail "the uninstallation requested a restart"
  wait_for unregistered || fail "a driver entry is still registered after the uninstall"
  case "$(data_of 64 "$version_key" DevicePath)" in
    *'ZELVO AUDIO'*) fail "DevicePath still holds the driver folder" ;;
  esac
  [ "$(data_of 64 "$signing_key" AllSigningEqual)" = 0x0 ] || fail "AllSigningEqual is not cleared"
  [ -z "$(reg_value 64 "$run_key" ZelvoAudioACPLUI)" ] || fail "autostart value left"
  wait_for binaries_gone || fail "driver binaries not deleted"
  [ $status -eq 0 ] && echo "check-deployer: $version install and uninstall passed"
}

round win7 Driver 7
round win10 DriverProj 6

# Without a display the restart question cannot be shown: that is no agreement.
version="win10, no display"
add_value "$config" CoInstallFlags REG_DWORD 32
deploy none
[ "$deployer_status" -eq 0 ] || fail "ended with status $deployer_status"
! restart_requested || fail "restarted although no question could be shown"
[ $status -eq 0 ] && echo "check-deployer: no restart without an answer"
exit $status
