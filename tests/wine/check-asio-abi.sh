# The ASIO interface's calling conventions and layouts, checked by calling every vtable slot the way a
# host built with another compiler does (thiscall ASIO methods and stdcall IUnknown slots on 32-bit).
source "$(dirname "$0")/lib.sh"
status=0
new_prefix || exit 1
for tree in "$ZELVO_WIN64_TREE" "$ZELVO_WIN32_TREE"; do
  exe=$tree/bin/asio_interface_tests.exe
  [ -f "$exe" ] || { echo "missing $exe"; status=1; continue; }
  run_wine 120 "$exe" --gtest_brief=1 || status=1
done
exit $status
