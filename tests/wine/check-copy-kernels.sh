# The period path's copy kernels, built as Windows programs of both bitnesses, on this processor
# under wine: every vector loop the processor offers runs in the code the drivers ship.
source "$(dirname "$0")/lib.sh"
run_gtest_programs copy_kernel_tests
