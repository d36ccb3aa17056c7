// A second application on the same machine, for the tests of a driver object that does not own the
// status block and of one whose application ended without releasing it. It creates the driver by
// name and initialises it; then, as asked:
//   probe                 releases it;
//   failed-create         fails a createBuffers (a channel the device does not have), disposes of
//                         buffers it never got, and releases it;
//   die-initialised       ends the process at once, the driver never released (a host that crashed);
//   die-playing-dsd64     plays DSD64 (buffers for outputs 0 and 1, started) and then ends at once,
//                         the device left in its DSD64 mode.
// Exit code 0 when every step answered as expected, 20 when the driver could not be created (the
// first application holds the device), or the number of the step that answered otherwise.
//   driver_session_peer probe|failed-create|die-initialised|die-playing-dsd64
#include <cstring>
#include <optional>
#include <string_view>

#include "asio/asio.h"
#include "tools/host/asio_driver.h"
#include "tools/host/host_callbacks.h"

namespace {

constexpr ASIOSampleRate dsd64Rate = 2822400.0;

void dieHoldingEverything() {
  (void)TerminateProcess(GetCurrentProcess(), 0);  // nothing is released
}

int failCreateBuffers(IASIO& asio) {
  ASIOBufferInfo entry{ASIOFalse, 5, {nullptr, nullptr}};
  ASIOCallbacks callbacks{};
  if (asio.createBuffers(&entry, 1, 480, &callbacks) == ASE_OK) return 2;
  if (asio.disposeBuffers() != ASE_OK) return 3;
  return 0;
}

int playDsd64(IASIO& asio) {
  zelvo::host::HostCallbacks host;
  if (asio.setSampleRate(dsd64Rate) != ASE_OK) return 4;
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (asio.getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) return 5;
  ASIOBufferInfo entries[2] = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
  ASIOCallbacks callbacks = zelvo::host::HostCallbacks::callbacks();
  if (asio.createBuffers(entries, 2, preferred, &callbacks) != ASE_OK) return 6;
  if (asio.start() != ASE_OK) return 7;
  dieHoldingEverything();
  return 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 10;
  const std::string_view use = argv[1];
  if (use != "probe" && use != "failed-create" && use != "die-initialised" && use != "die-playing-dsd64")
    return 10;
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return 11;
  std::optional<zelvo::host::AsioDriver> driver;
  if (zelvo::host::AsioDriver::createByName("Zelvo Audio", driver) != S_OK) return 20;
  if ((*driver)->init(nullptr) != ASIOTrue) return 1;
  if (use == "failed-create") return failCreateBuffers(*driver->get());
  if (use == "die-initialised") dieHoldingEverything();
  if (use == "die-playing-dsd64") return playDsd64(*driver->get());
  return use == "probe" ? 0 : 9;
}
