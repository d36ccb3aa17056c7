# The constants test built for Windows, under wine for both bitnesses: every GUID, interface ID,
# property key and KS code as the Windows builds link them (the same libraries and definitions as
# the drivers), against its documented value.
source "$(dirname "$0")/lib.sh"
run_gtest_programs constants_tests && echo "check-constants: every constant has its documented value"
