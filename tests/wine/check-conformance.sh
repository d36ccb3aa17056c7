# The platform layer's conformance tests, built as Windows programs, on wine's Win32.
source "$(dirname "$0")/lib.sh"
status=0
for tree in "$ZELVO_WIN64_TREE" "$ZELVO_WIN32_TREE"; do
  exe=$tree/bin/platform_conformance.exe
  [ -f "$exe" ] || { echo "missing $exe"; status=1; continue; }
  new_prefix || { status=1; continue; }
  run_wine 300 "$exe" --gtest_brief=1 || status=1
done
exit $status
