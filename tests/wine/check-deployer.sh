# Deployer.exe on wine's Win32: in a fresh prefix, with its configuration in HKLM
# "SOFTWARE\Zelvo\Zelvo Audio" (64-bit view), it installs (drivers, ASIO DLL, autostart; no restart
# question, no certificate: the certificate tool is not ours to carry) and then uninstalls. Wine's
# own regsvr32 registers the real 64-bit driver DLL through it. Checked: the ASIO list entry, the
# "DevicePath" entry, "AllSigningEqual", the autostart value, "CoInstallStatus" 80 and the driver
# binaries, present after the install and gone (or cleared) after the uninstall.
source "$(dirname "$0")/lib.sh"
tree=$ZELVO_WIN64_TREE
deployer=$tree/bin/Deployer.exe
dll=$tree/bin/ZelvoAudioASIOW.dll
data=$tree/tests/installer/package
for file in "$deployer" "$dll" "$data/ZelvoAuUAC.inf" "$data/ZelvoAuCtl.inf"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
new_prefix || exit 1

package="$WINEPREFIX/drive_c/Program Files/Zelvo/Zelvo Audio"
mkdir -p "$package/x64"
cp "$dll" "$package/"
cp "$dll" "$package/x64/"
for folder in DriverProj Driver DriverXP; do
  mkdir -p "$package/$folder"
  cp "$data"/ZelvoAu*.inf "$data"/ZelvoAu*.sys "$package/$folder/"
done

# The configuration in the 64-bit view, and what a fresh Windows has that wine's prefix lacks: the
# driver search path and the policies key.
add_value() {  # add_value KEY NAME TYPE DATA
  run_wine 30 reg add "$1" /v "$2" /t "$3" /d "$4" /reg:64 /f >/dev/null 2>&1 || { echo "reg add $1 $2 failed"; exit 1; }
}
config='HKLM\SOFTWARE\Zelvo\Zelvo Audio'
add_value "$config" InstallPath REG_SZ 'C:\Program Files\Zelvo\Zelvo Audio\'
add_value "$config" CoInstallFlags REG_DWORD 14
add_value "$config" AsioWDllFileName REG_SZ ZelvoAudioASIOW.dll
add_value "$config" AcplExecFileName REG_SZ ZelvoAudioACPLUI.exe
add_value "$config" AutoRunRegKeyName REG_SZ ZelvoAudioACPLUI
add_value 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion' DevicePath REG_EXPAND_SZ '%SystemRoot%\inf'
run_wine 30 reg add 'HKLM\SOFTWARE\Policies\Microsoft\Windows' /reg:64 /f >/dev/null 2>&1

query() {  # query KEY VALUE: the value's data as reg prints it, empty when missing
  run_wine 30 reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
asio_entry() { run_wine 30 reg query 'HKLM\SOFTWARE\ASIO' /s /reg:64 2>/dev/null | tr -d '\r' | grep -c CLSID; }
# The registration tool runs unwaited-for: give it a bounded while to finish.
wait_for() {  # wait_for COMMAND...: true once COMMAND succeeds, within 60 s
  for _ in $(seq 1 60); do "$@" && return 0; sleep 1; done
  return 1
}
registered() { [ "$(asio_entry)" -gt 0 ]; }
unregistered() { [ "$(asio_entry)" -eq 0 ]; }
status=0
fail() { echo "check-deployer: $*"; status=1; }
version_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion'
signing_key='HKLM\SOFTWARE\Policies\Microsoft\Windows\DeviceInstall\Settings'
drivers="$WINEPREFIX/drive_c/windows/system32/drivers"

run_wine 120 "$deployer" || fail "install pass did not end cleanly"
wait_for registered || fail "no ASIO driver list entry after the install"
case "$(query "$version_key" DevicePath)" in
  *'C:\PROGRAM FILES\ZELVO\ZELVO AUDIO\DRIVER'*) ;;
  *) fail "DevicePath lacks the driver folder: $(query "$version_key" DevicePath)" ;;
esac
[ "$(query "$signing_key" AllSigningEqual)" = "0x1" ] || fail "AllSigningEqual is not 1"
[ "$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' ZelvoAudioACPLUI)" = \
  'C:\Program Files\Zelvo\Zelvo Audio\ZelvoAudioACPLUI.exe' ] || fail "autostart value missing"
[ "$(query "$config" CoInstallStatus)" = "0x50" ] || fail "CoInstallStatus is not 80"
[ -f "$drivers/ZelvoAuUAC.sys" ] && [ -f "$drivers/ZelvoAuCtl.sys" ] || fail "driver binaries not copied"

# The uninstall pass writes the marker again: remove it first to see that it does.
run_wine 30 reg delete "$config" /v CoInstallStatus /f /reg:64 >/dev/null 2>&1
run_wine 120 "$deployer" /U || fail "uninstall pass did not end cleanly"
wait_for unregistered || fail "the ASIO driver list entry is still there after the uninstall"
case "$(query "$version_key" DevicePath)" in
  *'ZELVO AUDIO'*) fail "DevicePath still holds the driver folder" ;;
esac
[ "$(query "$signing_key" AllSigningEqual)" = "0x0" ] || fail "AllSigningEqual is not cleared"
[ -z "$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' ZelvoAudioACPLUI)" ] || fail "autostart value left"
[ "$(query "$config" CoInstallStatus)" = "0x50" ] || fail "CoInstallStatus not written again"
gone() { [ ! -e "$drivers/ZelvoAuUAC.sys" ] && [ ! -e "$drivers/ZelvoAuCtl.sys" ]; }
wait_for gone || fail "driver binaries not deleted"
[ $status -eq 0 ] && echo "check-deployer: install and uninstall passed"
exit $status
