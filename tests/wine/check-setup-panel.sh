# Setup and its uninstaller while the control panel runs, as after a logon: in a fresh Windows 10
# prefix on a virtual display (Xvfb) the package is installed and the installed panel is started with
# /autostart (that one only hides when it is closed). A second `Setup /S` must end it (its exit
# request) and wait for it before it replaces the files: it ends with status 0 and the panel with
# it. Then the uninstaller, with the panel started again, ends it the same way and removes the
# package folder.
source "$(dirname "$0")/lib.sh"

tree=$ZELVO_WIN64_TREE
win=$tree/bin
cmake --build "$tree" --target package >/dev/null || { echo "cannot build the package of $tree"; exit 1; }
setups=("$tree"/ZelvoAudioSetup-*.exe)
[ ${#setups[@]} -eq 1 ] && [ -f "${setups[0]}" ] || { echo "expected one ZelvoAudioSetup-*.exe in $tree"; exit 1; }
setup=${setups[0]}
for file in "$win/ZelvoAudioACPLUI.exe" "$win/answer-box.exe"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
start_display || exit 1
# Every program of this check runs on the display: wine's desktop serves the display of the program
# that started it, and the panel needs one for its window.
export DISPLAY=$virtual_display
new_prefix || exit 1
run_wine 60 winecfg -v win10 || { echo "cannot set the prefix to Windows 10"; exit 1; }

status=0
fail() { echo "check-setup-panel: $*"; status=1; }
folder='C:\Program Files\Zelvo\Zelvo Audio'
host_folder="$WINEPREFIX/drive_c/Program Files/Zelvo/Zelvo Audio"

# start_panel: the installed panel as the logon starts it, on the display; returns once its window
# exists (answer-box, asked for a button the panel lacks, ends with status 2 when it finds it).
start_panel() {
  timeout 120 wine "$folder\\ZelvoAudioACPLUI.exe" /autostart >/dev/null 2>&1 &
  panel_pid=$!
  run_wine 90 "$win/answer-box.exe" "Zelvo Audio Audio Control Panel" 9999 60
  [ $? -eq 2 ] || { fail "the installed control panel did not start"; return 1; }
}

echo "-- a reinstall while the control panel runs"
run_wine 180 "$setup" /S || fail "Setup.exe /S failed"
if start_panel; then
  run_wine 180 "$setup" /S || fail "Setup.exe /S failed while the control panel ran"
  wait "$panel_pid" || fail "the control panel did not end by Setup's request (status $?)"
fi

echo "-- an uninstall while the control panel runs"
if start_panel; then
  # In its folder (_?=, unquoted and last) the uninstaller runs itself and gives its status back.
  cp "$host_folder/Uninstall.exe" "$WINEPREFIX/drive_c/Uninstall.exe"
  run_wine 180 cmd /c "C:\\Uninstall.exe /S _?=$folder" || fail "the uninstaller failed while the control panel ran"
  wait "$panel_pid" || fail "the control panel did not end by the uninstaller's request (status $?)"
  rm -f "$WINEPREFIX/drive_c/Uninstall.exe"
  [ -e "$host_folder" ] && fail "the package folder is left: $(cd "$host_folder" && find . -type f)"
fi

[ $status -eq 0 ] && echo "check-setup-panel: Setup and the uninstaller ended the running control panel"
exit $status
