# The drivers' self-registration through wine's own regsvr32, in one fresh prefix.
# 64-bit DLL, 64-bit regsvr32: HKLM "Software\ASIO\Zelvo Audio" holds exactly "CLSID" (REG_SZ, the
# registry form of a class ID) and "Driver" (REG_SZ, the DLL's path); the class key holds
# "FriendlyName" and "InprocServer32" with the path and "ThreadingModel" "Apartment". A second
# registration puts a new class ID in the list and leaves the first class key. regsvr32 /u removes
# the list entry, the current class key and the user's settings key.
# 32-bit DLL, syswow64 regsvr32: the same entry in the 32-bit view (WOW6432Node, seen by a 64-bit
# reader) beside the 64-bit driver's own entry, which it leaves alone, and gone again after /u.
# What `reg` cannot show, the byte lengths and terminators of the values, the rig's tests check.
source "$(dirname "$0")/lib.sh"
dll64=$ZELVO_WIN64_TREE/bin/ZelvoAudioASIOW.dll
dll32=$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll
for file in "$dll64" "$dll32"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
new_prefix || exit 1

folder='C:\Program Files\Zelvo\Zelvo Audio'
unix_folder="$WINEPREFIX/drive_c/Program Files/Zelvo/Zelvo Audio"
mkdir -p "$unix_folder/x64"
cp "$dll64" "$unix_folder/x64/"
cp "$dll32" "$unix_folder/"
path64="$folder\\x64\\ZelvoAudioASIOW.dll"
path32="$folder\\ZelvoAudioASIO.dll"
regsvr64() { run_wine 60 regsvr32 /s "$@"; }
regsvr32_wow() { run_wine 60 'C:\windows\syswow64\regsvr32.exe' /s "$@"; }

status=0
fail() { echo "check-registration: $*"; status=1; }
expect() {  # expect WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || fail "$1 is '$2', expected '$3'"
}
list_key='HKLM\Software\ASIO\Zelvo Audio'
wow_list_key='HKLM\Software\WOW6432Node\ASIO\Zelvo Audio'
settings_key='HKCU\Software\ASIO\Zelvo Audio'
clsid_form='^REG_SZ\|\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$'

# check_entry VIEW LIST-KEY DLL-PATH: the list entry and its class key in one view; the class ID
# goes into entry_clsid.
check_entry() {
  local view=$1 key=$2 path=$3 clsid values
  entry_clsid=
  clsid=$(reg_value "$view" "$key" CLSID)
  grep -Eq "$clsid_form" <<<"$clsid" || { fail "view $view: CLSID is '$clsid'"; return; }
  clsid=${clsid#REG_SZ|}
  entry_clsid=$clsid
  expect "view $view: Driver" "$(reg_value "$view" "$key" Driver)" "REG_SZ|$path"
  values=$(run_wine 30 reg query "$key" /reg:"$view" 2>/dev/null | tr -d '\r' | grep -c '^    ')
  expect "view $view: number of values under the list entry" "$values" 2
  local class="HKCR\\CLSID\\$clsid"
  expect "view $view: FriendlyName" "$(reg_value "$view" "$class" FriendlyName)" "REG_SZ|Zelvo Audio"
  expect "view $view: InprocServer32" "$(reg_value "$view" "$class\\InprocServer32")" "REG_SZ|$path"
  expect "view $view: ThreadingModel" "$(reg_value "$view" "$class\\InprocServer32" ThreadingModel)" \
    "REG_SZ|Apartment"
}

regsvr64 "$path64" || fail "regsvr32 of the 64-bit DLL failed"
check_entry 64 "$list_key" "$path64"
first=$entry_clsid
regsvr64 "$path64" || fail "the second regsvr32 of the 64-bit DLL failed"
check_entry 64 "$list_key" "$path64"
second=$entry_clsid
[ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ] ||
  fail "the second registration did not make a new class ID ('$first', '$second')"
reg_key_exists 64 "HKCR\\CLSID\\$first" || fail "the first registration's class key is gone"

regsvr32_wow "$path32" || fail "regsvr32 of the 32-bit DLL failed"
check_entry 32 "$list_key" "$path32"
wow=$entry_clsid
expect "the 32-bit entry seen by a 64-bit reader" "$(reg_value 64 "$wow_list_key" CLSID)" "REG_SZ|$wow"
expect "the 64-bit entry after the 32-bit registration" "$(reg_value 64 "$list_key" CLSID)" "REG_SZ|$second"
[ "$wow" != "$second" ] || fail "both builds registered the same class ID"

run_wine 30 reg add "$settings_key" /v SampleRate /t REG_DWORD /d 48000 /f >/dev/null 2>&1 ||
  fail "cannot write the user's settings"
regsvr64 /u "$path64" || fail "regsvr32 /u of the 64-bit DLL failed"
reg_key_exists 64 "$list_key" && fail "the 64-bit list entry is still there after /u"
reg_key_exists 64 "HKCR\\CLSID\\$second" && fail "the current class key is still there after /u"
reg_key_exists 64 "$settings_key" && fail "the user's settings key is still there after /u"
reg_key_exists 64 "HKCR\\CLSID\\$first" || fail "/u removed the earlier registration's class key"
expect "the 32-bit entry after the 64-bit /u" "$(reg_value 32 "$list_key" CLSID)" "REG_SZ|$wow"
regsvr32_wow /u "$path32" || fail "regsvr32 /u of the 32-bit DLL failed"
reg_key_exists 32 "$list_key" && fail "the 32-bit list entry is still there after /u"
reg_key_exists 32 "HKCR\\CLSID\\$wow" && fail "the 32-bit class key is still there after /u"

[ $status -eq 0 ] && echo "check-registration: both drivers register and unregister as expected"
exit $status
