// The driver library of this test program: ZELVO_DRIVER_LIBRARY, set by the program's build.
#include "tests/driver/driver_library_path.h"

#include "zwsim/machine.h"

namespace zelvo::test {

std::string driverLibraryPath() {
  return zw::machine::windowsPath(ZELVO_DRIVER_LIBRARY);
}

}  // namespace zelvo::test
