# The setup program under wine, as a person installs the package: in a fresh prefix set to
# Windows 10, `ZelvoAudioSetup-<version>.exe /S` (built here by the win64 tree's target "package")
# lays the package folder down, writes Deployer's configuration and runs Deployer. Checked after
# the installation: the files of the package folder, byte for byte as packed, our programs
# stripped of debug information and build paths (which stay beside the build); both drivers
# registered, each in its own registry view and pointing at its own file; the configuration,
# "CoInstallStatus" 80, the uninstaller's entry and the product's icon; no driver settings key for
# the installing user; the control panel's autostart value and Start menu entry when the build has
# the panel (without it the autostart flag stays clear and no value is written); and the installed
# 64-bit driver plays through the simulated endpoint, bit for bit (playback_lib.sh). The
# uninstaller, started as its QuietUninstallString says, must then leave the prefix as it was:
# every file of drive_c and every registry value compared before and after (both across a restart
# of the prefix, as Windows removes the uninstaller's own temporary copy at its next start). No
# silent run may try to show a window.
# Run for the default folder and for a folder with spaces chosen with /D=; then with a package
# packed from the same script with what a builder adds (a stand-in control panel and a logging
# certificate tool: the autostart value and the certificate tool's two starts are checked). Then
# the cases outside the plain one: no registration tool (the uninstall removes the registrations
# itself, an installation ends with status 2); a reinstall while a host has the driver loaded; a
# reinstall, an upgrade into another folder and a silent downgrade; a folder name outside the ANSI
# code page and a second Setup or uninstaller while one runs (both refused with status 2).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/playback_lib.sh"

tree=$ZELVO_WIN64_TREE
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$tree" --target package >/dev/null || { echo "cannot build the package of $tree"; exit 1; }
setups=("$tree"/ZelvoAudioSetup-*.exe)
[ ${#setups[@]} -eq 1 ] && [ -f "${setups[0]}" ] || { echo "expected one ZelvoAudioSetup-*.exe in $tree"; exit 1; }
setup=${setups[0]}
version=$(basename "$setup" .exe | sed 's/^ZelvoAudioSetup-//')
win32=$ZELVO_WIN32_TREE/bin
# What the package carries beside the drivers: the tree's control panel when it has one.
panel=
[ -f "$win/ZelvoAudioACPLUI.exe" ] && panel=$win/ZelvoAudioACPLUI.exe
certmgr=
playback_setup || exit 1
# The debug information of our programs stays beside each build.
for program in "$win/Deployer.exe" "$win/ZelvoAudioASIOW.dll" "$win32/ZelvoAudioASIO.dll"; do
  x86_64-w64-mingw32-objdump -h "$program.debug" 2>/dev/null | grep -q ' \.debug_info' ||
    { echo "no debug information beside $program"; exit 1; }
done

new_prefix || exit 1
run_wine 60 winecfg -v win10 || { echo "cannot set the prefix to Windows 10"; exit 1; }
case "$(run_wine 30 cmd /c ver | tr -d '\r')" in
  *"10.0."*) ;;
  *) echo "the prefix does not report Windows 10"; exit 1 ;;
esac
# The simulated device is part of the machine before anything is installed.
use_simulated_endpoint || exit 1

status=0
fail() { echo "check-setup: $*"; status=1; }

# restart_prefix: ends every process of the prefix and starts it again, as a restart of Windows.
restart_prefix() {
  timeout 120 wineserver -w
  timeout 120 wineboot -r >/dev/null 2>&1
  timeout 120 wineserver -w
}
# snapshot NAME: every file and folder of drive_c, and the registry as wine stores it, without the
# time stamps of its keys and the few values that wine's own start rewrites as it pleases: the
# display adapters' driver date, the names of the display and monitor device classes, and the
# processor variables of the system environment (written by whichever bitness of wineboot ran).
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -printf '%y %p\n' | sort) >"$work/$1.files"
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" |
    grep -v -e '^#time=' -e '^"DriverDateData"=' -e '^@="Display adapters"$' -e '^@="Monitors"$' \
      -e '^"PROCESSOR_ARCHITECTURE"=' -e '^"PROCESSOR_IDENTIFIER"=' |
    sed 's/^\(\[.*\]\) [0-9]*$/\1/' >"$work/$1.reg"
}

config='HKLM\SOFTWARE\Zelvo\Zelvo Audio'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvo Audio'
run_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
asio_key='HKLM\SOFTWARE\ASIO\Zelvo Audio'

# expect VIEW KEY NAME TYPE|DATA: one registry value.
expect() {
  local got
  got=$(reg_value "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$2 $3 (view $1) is '$got', expected '$4'"
}

# expect_driver VIEW FILE: the driver entry of the view names FILE, and so does its class key.
expect_driver() {
  local clsid
  expect "$1" "$asio_key" Driver "REG_SZ|$2"
  clsid=$(reg_value "$1" "$asio_key" CLSID | cut -d'|' -f2)
  [ -n "$clsid" ] || { fail "no class ID in view $1"; return; }
  [ "$(reg_value "$1" "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")" = "REG_SZ|$2" ] ||
    fail "class $clsid (view $1) does not point at $2"
}

# check_files FOLDER: the package folder holds exactly the package's files, each the build's own.
check_files() {
  local folder=$1 stage=${setup%.exe}-files expected actual file
  expected=$(printf '%s\n' Deployer.exe Uninstall.exe ZelvoAudioASIO.dll x64/ZelvoAudioASIO.dll \
    ${panel:+ZelvoAudioACPLUI.exe} ${certmgr:+CertMgr/x86/CertMgr.exe CertMgr/x64/CertMgr.exe} | sort)
  actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
  [ "$actual" = "$expected" ] || fail "the package folder holds: $(echo $actual)"
  # Our programs as packed: stripped, without debug information or the build's paths.
  for file in Deployer.exe ZelvoAudioASIO.dll x64/ZelvoAudioASIO.dll ${panel:+ZelvoAudioACPLUI.exe}; do
    cmp -s "$folder/$file" "$stage/$file" || fail "$file is not the package's"
    x86_64-w64-mingw32-objdump -h "$folder/$file" | grep -q ' \.debug_' && fail "$file carries debug information"
    grep -q -a -F "$source_dir" "$folder/$file" && fail "$file holds the build's path $source_dir"
  done
  [ -z "$certmgr" ] || cmp -s "$folder/CertMgr/x64/CertMgr.exe" "$certmgr/x64/CertMgr.exe" ||
    fail "the certificate tool is not the package's"
}

# has_icon FILE...: every image of the product's icon is among each FILE's resources.
has_icon() {
  python3 - "$source_dir/package/ZelvoAudio.ico" "$@" <<'EOF'
import struct, sys
icon = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<H", icon, 4)[0]
images = [icon[offset:offset + size]
          for size, offset in (struct.unpack_from("<II", icon, 6 + 16 * i + 8) for i in range(count))]
sys.exit(0 if all(all(image in open(name, "rb").read() for image in images) for name in sys.argv[2:]) else 1)
EOF
}

# silent SECONDS PROGRAM ARGS...: run_wine for a silent run, which must never show a window: the
# prefix has no display, so wine reports the first window each process tries to create (a message
# box included) on its diagnostic channel, and the loader's trace names the process. Wine's own
# desktop process (explorer.exe) and its console host (conhost.exe, which a console program gets
# when it is started without a console) are the ones allowed to try.
silent() {
  local run_status windows
  # Without the holder's pipes: a program that outlives the run must not keep the holder waiting.
  WINEDEBUG=-all,err+winediag,trace+loaddll run_wine "$@" 2>"$work/silent.err" 7>&- 8<&-
  run_status=$?
  windows=$(awk '
    match($0, /^[0-9a-f]+:trace:loaddll:build_module Loaded L".*\.exe"/) {
      pid = substr($0, 1, index($0, ":") - 1)
      if (!(pid in program)) { program[pid] = $0; sub(/^[^"]*"/, "", program[pid]); sub(/".*/, "", program[pid]) }
    }
    /:err:winediag:nodrv_CreateWindow Application tried to create a window/ {
      pid = substr($0, 1, index($0, ":") - 1)
      if (program[pid] !~ /\\(explorer|conhost)\.exe$/) print program[pid]
    }' "$work/silent.err")
  [ -z "$windows" ] || fail "a silent run of ${*:2} showed windows in: $(echo $windows)"
  grep -v -e ':winediag:' -e ':loaddll:' "$work/silent.err" >&2
  return $run_status
}

shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvo Audio/Zelvo Audio Control Panel.lnk"

# uninstall: runs the uninstaller as "Apps & features" starts it: the quoted program, then its
# arguments.
uninstall() {
  local quiet program arguments
  quiet=$(reg_value 64 "$uninstall_key" QuietUninstallString | cut -d'|' -f2-)
  [ -n "$quiet" ] || { fail "no QuietUninstallString"; return; }
  program=${quiet#\"}
  program=${program%%\"*}
  arguments=${quiet##*\" }
  silent 180 "$program" $arguments || fail "the uninstaller failed"
}

# hold WHAT NAME: starts the holder on the library or mutex NAME and returns once it holds it;
# release ends it.
hold() {
  rm -f "$work/holder.in" "$work/holder.out"
  mkfifo "$work/holder.in" "$work/holder.out"
  timeout 120 wine "$win/holder.exe" "$1" "$2" <"$work/holder.in" >"$work/holder.out" 2>"$work/holder.err" &
  holder_pid=$!
  exec 7>"$work/holder.in" 8<"$work/holder.out"
  local line=
  read -r -t 60 -u 8 line
  [ "${line%$'\r'}" = held ] || { fail "the holder does not hold $2: $(cat "$work/holder.err")"; release; return 1; }
}
release() {
  exec 7>&- 8<&-
  wait "$holder_pid" || fail "the holder ended with status $?: $(cat "$work/holder.err")"
}

# begin_round: the state every round starts from and returns to; the prefix was restarted by the
# comparison of the round before (or at the start) and is idle.
begin_round() {
  timeout 120 wineserver -w
  snapshot before
}

# compare_with_before: after a restart, files and registry must be as before the installation.
compare_with_before() {
  restart_prefix
  snapshot after
  diff "$work/before.files" "$work/after.files" >"$work/files.diff" || {
    fail "files differ after the uninstall:"; cat "$work/files.diff"
  }
  diff "$work/before.reg" "$work/after.reg" >"$work/reg.diff" || {
    fail "the registry differs after the uninstall:"; head -40 "$work/reg.diff"
  }
}

restart_prefix

# round NAME WINDOWS-FOLDER [/D=...]: install, check, play, uninstall, compare.
round() {
  local name=$1 folder=$2 choose=${3:-} host_folder
  echo "-- $name: $folder"
  begin_round
  if [ -n "$choose" ]; then
    # /D= must stand last and unquoted, spaces and all: cmd passes the line on as written.
    silent 180 cmd /c "$(windows_path "$setup") /S $choose" || fail "Setup.exe /S $choose failed"
  else
    silent 180 "$setup" /S || fail "Setup.exe /S failed"
  fi
  host_folder=$WINEPREFIX/drive_c/${folder#C:\\}
  host_folder=${host_folder//\\//}
  [ -d "$host_folder" ] || { fail "no package folder at $folder"; return; }
  check_files "$host_folder"

  expect_driver 64 "$folder\\x64\\ZelvoAudioASIO.dll"
  expect_driver 32 "$folder\\ZelvoAudioASIO.dll"
  expect 64 "$config" InstallPath "REG_SZ|$folder\\"
  expect 64 "$config" AsioWDllFileName "REG_SZ|ZelvoAudioASIO.dll"
  expect 64 "$config" CoInstallStatus "REG_DWORD|0x50"
  expect 64 "$uninstall_key" DisplayName "REG_SZ|Zelvo Audio"
  expect 64 "$uninstall_key" DisplayVersion "REG_SZ|$version"
  expect 64 "$uninstall_key" Publisher "REG_SZ|Zelvo Audio"
  expect 64 "$uninstall_key" UninstallString "REG_SZ|\"$folder\\Uninstall.exe\""
  expect 64 "$uninstall_key" QuietUninstallString "REG_SZ|\"$folder\\Uninstall.exe\" /S"
  [ -n "$(reg_value 64 "$uninstall_key" EstimatedSize | grep '^REG_DWORD|0x[0-9a-f]*[1-9a-f]')" ] ||
    fail "no EstimatedSize"
  # Flags: the DLL step always, autostart and panel with the panel, the certificate with its tool.
  local flags=4
  [ -z "$panel" ] || flags=$((flags | 8 | 16))
  [ -z "$certmgr" ] || flags=$((flags | 1))
  expect 64 "$config" CoInstallFlags "REG_DWORD|$(printf '0x%x' $flags)"
  expect 64 "$uninstall_key" DisplayIcon "REG_SZ|$folder\\Uninstall.exe,0"
  has_icon "$setup" "$host_folder/Uninstall.exe" || fail "Setup or its uninstaller lacks the product's icon"
  if [ -n "$panel" ]; then
    expect 64 "$run_key" ZelvoAudioACPLUI "REG_SZ|\"$folder\\ZelvoAudioACPLUI.exe\" /autostart"
    grep -q -a -F 'ZelvoAudioACPLUI.exe' "$shortcut" 2>/dev/null || fail "no Start menu entry for the control panel"
  else
    expect 64 "$run_key" ZelvoAudioACPLUI ""
  fi
  if [ -n "$certmgr" ]; then
    local certificate="$folder\\NewCert.cer"
    printf -- '-add "%s" -s -r localmachine %s\t498\n' "$certificate" root "$certificate" trustedpublisher |
      diff - <(tr -d '\r' <"$ZELVO_CERTMGR_LOG" 2>/dev/null) >/dev/null ||
      fail "the certificate tool's starts: $(cat "$ZELVO_CERTMGR_LOG" 2>/dev/null)"
    rm -f "$ZELVO_CERTMGR_LOG"
  fi

  # The installing user's first start is everybody's: no settings key of the driver exists yet.
  reg_key_exists 64 'HKCU\Software\ASIO\Zelvo Audio' && fail "Setup wrote the driver's settings key"

  play "$name, 48 kHz 16-bit" 16 wav "$work/48k16.wav" 960

  uninstall
  compare_with_before
}

round "default folder" 'C:\Program Files\Zelvo\Zelvo Audio'
round "folder with spaces" 'C:\Audio Tools\Zelvo Audio Drivers' '/D=C:\Audio Tools\Zelvo Audio Drivers'

# The same with what a builder adds: a control panel (a stand-in program) and the certificate tool
# (certmgr-log.exe, which records its starts), packed from the same script.
mkdir -p "$work/standin" "$work/certmgr/x86" "$work/certmgr/x64"
cp "$win/answer-box.exe" "$work/standin/ZelvoAudioACPLUI.exe"
cp "$win/certmgr-log.exe" "$work/certmgr/x86/CertMgr.exe"
cp "$win/certmgr-log.exe" "$work/certmgr/x64/CertMgr.exe"
export ZELVO_CERTMGR_LOG="$work/certmgr.log"
full_setup=$work/ZelvoAudioSetup-full.exe
cmake -DSCRIPT="$source_dir/package/ZelvoAudioSetup.nsi" -DOUTFILE="$full_setup" \
  -DVERSION="$version" -DWIN64_BIN="$win" -DWIN32_BIN="$win32" \
  -DPANEL="$work/standin/ZelvoAudioACPLUI.exe" -DCERTMGR="$work/certmgr" \
  -P "$source_dir/package/make_package.cmake" >/dev/null || fail "cannot pack the package with stand-ins"
tree_setup=$setup tree_panel=$panel
setup=$full_setup panel=$work/standin/ZelvoAudioACPLUI.exe certmgr=$work/certmgr
round "with a control panel and the certificate tool" 'C:\Program Files\Zelvo\Zelvo Audio'
setup=$tree_setup panel=$tree_panel certmgr=

# Without the system's registration tool: an uninstall removes the registrations itself, so that
# no driver entry or class key is left pointing at the deleted files, and no box waits for a
# person; an installation cannot register the drivers and Setup ends with status 2, while its
# uninstaller still removes what it laid down.
echo "-- without the registration tool"
regsvr32_exe=$WINEPREFIX/drive_c/windows/system32/regsvr32.exe
begin_round
silent 180 "$setup" /S || fail "Setup.exe /S failed"
mv "$regsvr32_exe" "$work/regsvr32.exe"
uninstall
timeout 120 wineserver -w
for view in 64 32; do
  reg_key_exists $view "$asio_key" && fail "the driver entry of view $view is left after the uninstall"
done
silent 180 "$setup" /S
setup_status=$?
[ $setup_status -eq 2 ] || fail "Setup ended with status $setup_status without the registration tool"
expect 64 "$config" CoInstallStatus "REG_DWORD|0x50"
reg_key_exists 64 "$asio_key" && fail "a driver entry without the registration tool"
uninstall
timeout 120 wineserver -w
mv "$work/regsvr32.exe" "$regsvr32_exe"
compare_with_before

# A reinstall while a host has the 64-bit driver loaded ends with status 2 and changes no file;
# once the host has ended, the package (here the one with stand-ins) replaces the earlier one whole.
echo "-- a reinstall while the driver is in use"
begin_round
default_folder='C:\Program Files\Zelvo\Zelvo Audio'
default_host_folder="$WINEPREFIX/drive_c/Program Files/Zelvo/Zelvo Audio"
silent 180 "$setup" /S || fail "Setup.exe /S failed"
if hold dll "$default_folder\x64\ZelvoAudioASIO.dll"; then
  silent 180 "$full_setup" /S
  setup_status=$?
  [ $setup_status -eq 2 ] || fail "Setup ended with status $setup_status while the driver was loaded"
  check_files "$default_host_folder"
  release
fi
setup=$full_setup panel=$work/standin/ZelvoAudioACPLUI.exe certmgr=$work/certmgr
silent 180 "$setup" /S || fail "Setup.exe /S failed after the host ended"
check_files "$default_host_folder"
expect_driver 64 "$default_folder\x64\ZelvoAudioASIO.dll"
rm -f "$ZELVO_CERTMGR_LOG"
setup=$tree_setup panel=$tree_panel certmgr=
uninstall
compare_with_before

# A reinstall and an upgrade into another folder remove the earlier installation first: after the
# last uninstall no class key, file or folder of an earlier one is left. A downgrade asks first,
# and a silent one is refused.
echo "-- a reinstall, an upgrade into another folder and a downgrade"
newer_setup=$work/ZelvoAudioSetup-newer.exe
cmake -DSCRIPT="$source_dir/package/ZelvoAudioSetup.nsi" -DOUTFILE="$newer_setup" \
  -DVERSION=99.0.0 -DWIN64_BIN="$win" -DWIN32_BIN="$win32" -DPANEL="$panel" \
  -P "$source_dir/package/make_package.cmake" >/dev/null || fail "cannot pack a newer package"
begin_round
silent 180 "$setup" /S || fail "Setup.exe /S failed"
silent 180 "$setup" /S || fail "Setup.exe /S failed the second time"
other_folder='C:\Audio Tools\Zelvo'
silent 180 cmd /c "$(windows_path "$newer_setup") /S /D=$other_folder" || fail "the newer Setup failed"
[ -e "$default_host_folder" ] && fail "the earlier folder is left: $(cd "$default_host_folder" && find .)"
expect_driver 64 "$other_folder\x64\ZelvoAudioASIO.dll"
expect_driver 32 "$other_folder\ZelvoAudioASIO.dll"
expect 64 "$uninstall_key" DisplayVersion "REG_SZ|99.0.0"
silent 180 "$setup" /S
setup_status=$?
[ $setup_status -eq 2 ] || fail "a silent downgrade ended with status $setup_status"
expect 64 "$uninstall_key" DisplayVersion "REG_SZ|99.0.0"
uninstall
compare_with_before

# Refused runs end with status 2 and change nothing: a folder whose name the ANSI code page cannot
# hold, and a second Setup or uninstaller while one runs (here: while its mutex is held).
echo "-- refused runs: a folder name outside the ANSI code page, a second Setup"
begin_round
LC_ALL=C.UTF-8 silent 180 cmd /c "$(windows_path "$setup") /S /D=C:\Audio\Звук"
setup_status=$?
[ $setup_status -eq 2 ] || fail "Setup ended with status $setup_status for a folder outside the ANSI code page"
[ -e "$WINEPREFIX/drive_c/Audio" ] && fail "Setup made a folder outside the ANSI code page"
reg_key_exists 64 "$config" && fail "Setup wrote its configuration for a folder outside the ANSI code page"
reg_value 64 "$run_key" ZelvoAudioACPLUI | grep -q . && fail "Setup wrote an autostart value for a folder outside the ANSI code page"
silent 180 "$setup" /S || fail "Setup.exe /S failed"
timeout 120 wineserver -w
snapshot installed
if hold mutex 'Global\ZelvoAudioSetupRunning'; then
  silent 180 "$setup" /S
  setup_status=$?
  [ $setup_status -eq 2 ] || fail "a second Setup ended with status $setup_status"
  # Told its folder (_?=, unquoted and last) the uninstaller runs itself, not a copy that would
  # give no status back.
  cp "$default_host_folder/Uninstall.exe" "$work/Uninstall.exe"
  silent 180 cmd /c "$(windows_path "$work/Uninstall.exe") /S _?=$default_folder"
  setup_status=$?
  [ $setup_status -eq 2 ] || fail "a second uninstaller ended with status $setup_status"
  release
fi
timeout 120 wineserver -w
snapshot refused
diff "$work/installed.files" "$work/refused.files" >/dev/null || fail "a refused second Setup changed files"
diff "$work/installed.reg" "$work/refused.reg" >/dev/null || fail "a refused second Setup changed the registry"
uninstall
compare_with_before

[ $status -eq 0 ] && echo "check-setup: install, play and uninstall passed in every round; the failure was reported"
exit $status
