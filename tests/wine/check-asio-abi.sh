# The ASIO interface's calling conventions and layouts, checked by calling every vtable slot the way a
# host built with another compiler does (thiscall ASIO methods and stdcall IUnknown slots on 32-bit).
# On the built 32-bit driver DLL itself:
# - vtable_conventions.py reads the driver object's and the class factory's vtables from the DLL's
#   code: slot order, stdcall IUnknown/IClassFactory slots, thiscall ASIO slots (each return pops
#   exactly the method's arguments), and SSE code only in functions that align their own stack;
# - misaligned-caller.exe loads the DLL under wine and calls its undecorated entry points and the
#   class factory's slots on a stack 4 bytes off 16-byte alignment, checking results and the bytes
#   each call removes. Without the device no driver object can be created here, so the ASIO slots
#   are proven on the code (above) and by the vtable test, not called.
# The exports themselves (exactly five, undecorated) are scripts/check-pe's.
source "$(dirname "$0")/lib.sh"
status=0
new_prefix || exit 1
for tree in "$ZELVO_WIN64_TREE" "$ZELVO_WIN32_TREE"; do
  exe=$tree/bin/asio_interface_tests.exe
  [ -f "$exe" ] || { echo "missing $exe"; status=1; continue; }
  run_wine 120 "$exe" --gtest_brief=1 || status=1
done

dll32=$ZELVO_WIN32_TREE/bin/ZelvoAudioASIO.dll
caller=$ZELVO_WIN32_TREE/bin/misaligned-caller.exe
for file in "$dll32" "$caller"; do
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
done
# Only the findings: slots that hold are not listed.
output=$(python3 "$(dirname "$0")/vtable_conventions.py" "$dll32") || { grep -Ev ' ok$' <<<"$output"; status=1; }

output=$(run_wine 60 "$caller" "$(winepath -w "$dll32" 2>/dev/null)" 2>&1 | tr -d '\r')
code=$?
if [ $code -ne 0 ] || [ "$(tail -1 <<<"$output")" != "every call behaved" ]; then
  echo "check-asio-abi: misaligned calls into the 32-bit DLL failed (exit status $code):"
  echo "$output"
  status=1
fi
[ $status -eq 0 ] && echo "check-asio-abi: interface, 32-bit conventions and stack alignment hold"
exit $status
