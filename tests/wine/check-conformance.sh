# The platform layer's conformance tests, built as Windows programs, on wine's Win32.
source "$(dirname "$0")/lib.sh"
run_gtest_programs platform_conformance
