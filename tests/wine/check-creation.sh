# Creating the drivers without their device, in one fresh prefix with both drivers registered by
# wine's regsvr32 and wine's audio drivers switched off (so no endpoint and no KS filter exist).
# - asio-host.exe list (64- and 32-bit) shows the driver of its own view: name, class ID, library.
# - asio-host.exe info reports that the driver object cannot be created (E_FAIL, device absent)
#   and exits with status 2, its documented status for a driver that failed.
# - block-holder.exe creates the driver as a host does while it keeps the shared status block that
#   the failed object created open; status-block.exe of the other bitness, a second process, then
#   finds the block with its magic, the user's settings loaded into it from the registry, and the
#   owner given up again by the failed object. block-holder also checks that nothing of the block
#   is left once its own handle is closed.
source "$(dirname "$0")/lib.sh"
exe() { echo "$1/bin/$2.exe"; }
for file in "$ZELVO_WIN64_TREE/bin/ZelvoAudioASIOW.dll" "$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll" \
  "$(exe "$ZELVO_WIN64_TREE" asio-host)" "$(exe "$ZELVO_WIN32_TREE" asio-host)" \
  "$(exe "$ZELVO_WIN64_TREE" block-holder)" "$(exe "$ZELVO_WIN32_TREE" block-holder)" \
  "$(exe "$ZELVO_WIN64_TREE" status-block)" "$(exe "$ZELVO_WIN32_TREE" status-block)"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
new_prefix || exit 1

status=0
fail() { echo "check-creation: $*"; status=1; }
folder='C:\Zelvo Audio'
mkdir -p "$WINEPREFIX/drive_c/Zelvo Audio/x64"
cp "$ZELVO_WIN64_TREE/bin/ZelvoAudioASIOW.dll" "$WINEPREFIX/drive_c/Zelvo Audio/x64/"
cp "$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll" "$WINEPREFIX/drive_c/Zelvo Audio/"
path64="$folder\\x64\\ZelvoAudioASIOW.dll"
path32="$folder\\ZelvoAudioASIO.dll"
run_wine 60 regsvr32 /s "$path64" || fail "regsvr32 of the 64-bit DLL failed"
run_wine 60 'C:\windows\syswow64\regsvr32.exe' /s "$path32" || fail "regsvr32 of the 32-bit DLL failed"
clsid64=$(reg_value 64 'HKLM\Software\ASIO\Zelvo Audio' CLSID)
clsid32=$(reg_value 32 'HKLM\Software\ASIO\Zelvo Audio' CLSID)

# The shared settings that the first driver object of the machine loads into the new block.
settings_key='HKCU\Software\ASIO\Zelvo Audio'
for setting in BufferSize:50 BitsPerSample:24 SupportSampleRate:31 SupporBitsPerSample:14; do
  run_wine 30 reg add "$settings_key" /v "${setting%%:*}" /t REG_DWORD /d "${setting#*:}" /f >/dev/null 2>&1 ||
    fail "cannot write the setting $setting"
done

# check_tree BITS TREE CLSID DLL-PATH OTHER-TREE
check_tree() {
  local bits=$1 tree=$2 clsid=${3#REG_SZ|} path=$4 other=$5 output code
  output=$(run_wine 60 "$(exe "$tree" asio-host)" list 2>&1 | tr -d '\r')
  code=$?
  [ $code -eq 0 ] || fail "$bits-bit list exited with $code"
  [ "$(echo "$output" | head -1)" = "Zelvo Audio" ] || fail "$bits-bit list does not show the driver: $output"
  grep -Eq "^  CLSID +$clsid\$" <<<"$output" || fail "$bits-bit list shows another class ID: $output"
  grep -Fxq "  Library  $path" <<<"$output" || fail "$bits-bit list shows another library: $output"

  output=$(run_wine 60 "$(exe "$tree" asio-host)" info 2>&1 | tr -d '\r')
  code=$?
  [ $code -eq 2 ] || fail "$bits-bit info exited with $code, expected 2"
  grep -Fq 'asio-host: cannot create driver "Zelvo Audio": 0x80004005 (E_FAIL)' <<<"$output" ||
    fail "$bits-bit info does not report the failed creation: $output"

  output=$(run_wine 120 "$(exe "$tree" block-holder)" "Zelvo Audio" \
    "$(winepath -w "$(exe "$other" status-block)" 2>/dev/null)" 2>&1 | tr -d '\r')
  code=$?
  [ $code -eq 0 ] || fail "$bits-bit block-holder exited with $code: $output"
  for line in 'magic +0x20130107 \(valid\)' 'driver state +0 \(constructed\)' 'settings loaded +1' \
    'owner CLSID +\{0{8}-0{4}-0{4}-0{4}-0{12}\} \(unowned\)' 'change flag +1' \
    'buffer period setting +50 \(5\.0 ms\)' 'bit depth setting +24' 'supported rates +0x0000001F .*' \
    'supported bit depths +0x0000000E \(16 24 32\)'; do
    grep -Eq "^$line\$" <<<"$output" || fail "$bits-bit driver's block, seen by a second process, lacks '$line': $output"
  done
}
check_tree 64 "$ZELVO_WIN64_TREE" "$clsid64" "$path64" "$ZELVO_WIN32_TREE"
# The 64-bit object's block lived and died in its process: the 32-bit driver creates a new one
# and loads the settings into it again.
check_tree 32 "$ZELVO_WIN32_TREE" "$clsid32" "$path32" "$ZELVO_WIN64_TREE"

[ $status -eq 0 ] && echo "check-creation: both drivers are listed, fail to be created without the device, and share their block"
exit $status
