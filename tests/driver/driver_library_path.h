// The driver library a test program registers and creates, named by the program at build time
// (tests/driver/driver_library_path.cpp, compiled into each program with its ZELVO_DRIVER_LIBRARY).
#pragma once

#include <string>

namespace zelvo::test {

// The Windows form of the driver library's path in the build tree.
std::string driverLibraryPath();

}  // namespace zelvo::test
