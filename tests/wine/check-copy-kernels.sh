# The period path's copy kernels, built as Windows programs of both bitnesses, on this processor
# under wine: every vector loop the processor offers runs in the code the drivers ship.
source "$(dirname "$0")/lib.sh"
status=0
for tree in "$ZELVO_WIN64_TREE" "$ZELVO_WIN32_TREE"; do
  exe=$tree/bin/copy_kernel_tests.exe
  [ -f "$exe" ] || { echo "missing $exe"; status=1; continue; }
  new_prefix || { status=1; continue; }
  run_wine 300 "$exe" --gtest_brief=1 || status=1
done
exit $status
