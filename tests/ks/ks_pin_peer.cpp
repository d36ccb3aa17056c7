// A second process on the same machine that asks the package device's filter for a render pin and
// reports the answer in its exit code:
//   ks_pin_peer try   exit 0: KsCreatePin succeeded (the pin is closed again)
//                     exit 1: ERROR_NO_SYSTEM_RESOURCES, the device or the pin factory is taken
// Any other failure gives exit codes from 2.
#include <cstring>

#include "tests/ks/ks_pin_client.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "try") != 0) return 2;
  zelvo::test::OwnedHandle filter(CreateFileA(zelvo::test::packageFilterPath().c_str(),
                                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!filter.valid()) return 3;
  zelvo::test::PinConnection request = zelvo::test::standardConnection(48000);
  HANDLE pin = nullptr;
  const DWORD error = KsCreatePin(filter.get(), &request.connect, GENERIC_READ | GENERIC_WRITE, &pin);
  zelvo::test::OwnedHandle created(error == ERROR_SUCCESS ? pin : nullptr);
  if (error == ERROR_NO_SYSTEM_RESOURCES) return 1;
  return error == ERROR_SUCCESS ? 0 : 4;
}
