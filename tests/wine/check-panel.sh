# The control panel program ZelvoAudioACPLUI.exe under wine, on a virtual display (Xvfb):
# 1. panel_model_tests.exe: what the panel shows and may write, as on the rig. panel_tests.exe owns
#    the status block as a driver does and reads and drives the panel's controls through window
#    messages: what it shows, what each choice writes (exactly its field and the change flag), the
#    reset request, a hidden start opened by the show-panel request, a second start that raises the
#    first instead of opening another window;
# 2. panel-host.exe plays through the real 64-bit driver into the simulated endpoint (as
#    check-playback.sh sets it up), calls controlPanel, which starts the panel from the folder in
#    "ASIOCPL", and chooses a buffer period in it: after the next init the driver prefers it.
#    Meanwhile this script takes the screenshot of the panel: panel-screenshot.png in the win64
#    tree (scripts/panel-screenshot copies it into docs/).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/playback_lib.sh"
for file in "$win/ZelvoAudioACPLUI.exe" "$win/panel_model_tests.exe" "$win/panel_tests.exe" "$win/panel-host.exe" "$win/ZelvoAudioASIOW.dll" \
  "$win/ZelvoSimEndpoint.dll" "$host/zelvo-machine"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
for tool in Xvfb import convert; do
  command -v $tool >/dev/null || { echo "missing $tool (scripts/setup installs xvfb and imagemagick)"; exit 1; }
done

work=$(mktemp -d /tmp/zelvo-panel.XXXXXX)
xvfb_pid=
trap 'zelvo_cleanup; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

# A display of its own: Xvfb picks a free number and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

new_prefix || exit 1
# Without a window manager wine draws the windows' frames and captions itself.
run_wine 30 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null || exit 1

status=0
echo "-- the panel's rules, and the panel against a block this test owns"
run_wine 120 "$win/panel_model_tests.exe" --gtest_brief=1 || status=1
run_wine 300 "$win/panel_tests.exe" --gtest_brief=1 || status=1

echo "-- the panel opened through the real driver"
export ZELVO_MACHINE=$work/machine
export ZELVO_SIM_MACHINE=$(windows_path "$ZELVO_MACHINE")
"$host/zelvo-machine" create "$ZELVO_MACHINE" >/dev/null || exit 1
run_wine 60 regsvr32 /s "$(windows_path "$win/ZelvoAudioASIOW.dll")" || { echo "regsvr32 failed"; exit 1; }
use_simulated_endpoint || exit 1
# What the package's setup program writes: the panel's folder with its final separator.
folder="$(windows_path "$win")\\"
run_wine 30 reg add 'HKCU\Software\ASIO\Zelvo Audio' /v ASIOCPL /d "$folder" /f >/dev/null || exit 1
[ "$(reg_value 64 'HKCU\Software\ASIO\Zelvo Audio' ASIOCPL)" = "REG_SZ|$folder" ] ||
  { echo "ASIOCPL is not \"$folder\""; exit 1; }

run_wine 180 "$win/panel-host.exe" "Zelvo Audio" "$(windows_path "$work")" </dev/null >"$work/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 1200); do [ -s "$work/shot.request" ] || ! kill -0 $host_pid 2>/dev/null && break; sleep 0.1; done
if [ -s "$work/shot.request" ]; then
  sleep 0.5  # the last repaint after the panel came up
  geometry=$(tr -d '\r\n' <"$work/shot.request")
  if import -window root "$work/root.png" && convert "$work/root.png" -crop "$geometry" +repage \
    "$ZELVO_WIN64_TREE/panel-screenshot.png"; then
    echo "ok screenshot: $ZELVO_WIN64_TREE/panel-screenshot.png ($geometry)"
  else
    echo "FAILED screenshot"; status=1
  fi
  touch "$work/shot.done"
fi
if wait $host_pid; then
  echo "ok controlPanel through the driver: $(tr -d '\r' <"$work/host.log" | tr '\n' ' ')"
else
  echo "FAILED panel-host"; tr -d '\r' <"$work/host.log"; status=1
fi
grep -q '^stream-open ' "$ZELVO_MACHINE/logs/device.log" 2>/dev/null ||
  { echo "FAILED: the simulated endpoint recorded no stream"; status=1; }
exit $status
