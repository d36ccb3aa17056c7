// A second application on the same machine, for the tests of a driver object that does not own the
// status block: it creates the driver by name, initialises it and, asked to, fails a createBuffers
// (a channel the device does not have) and disposes of buffers it never got, then releases it.
// Exit code 0 when every step answered as expected, 20 when the driver could not be created (the
// first application holds the device), or the number of the step that answered otherwise.
//   driver_session_peer probe|failed-create
#include <cstring>
#include <optional>

#include "asio/asio.h"
#include "tools/host/asio_driver.h"

int main(int argc, char** argv) {
  if (argc != 2) return 10;
  const bool failedCreate = std::strcmp(argv[1], "failed-create") == 0;
  if (!failedCreate && std::strcmp(argv[1], "probe") != 0) return 10;
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return 11;
  std::optional<zelvo::host::AsioDriver> driver;
  if (zelvo::host::AsioDriver::createByName("Zelvo Audio", driver) != S_OK) return 20;
  if ((*driver)->init(nullptr) != ASIOTrue) return 1;
  if (!failedCreate) return 0;
  ASIOBufferInfo entry{ASIOFalse, 5, {nullptr, nullptr}};
  ASIOCallbacks callbacks{};
  if ((*driver)->createBuffers(&entry, 1, 480, &callbacks) == ASE_OK) return 2;
  if ((*driver)->disposeBuffers() != ASE_OK) return 3;
  return 0;
}
