#include "tools/asio-host/driver_session.h"

#include <string>
#include <vector>

#include "tools/asio-host/command.h"
#include "tools/asio-host/failure.h"
#include "tools/asio-host/hresult_names.h"

namespace zelvo::tools {

int DriverSession::open(std::string_view name) {
  if (FAILED(apartment.status()))
    return fail(exitFailure, "cannot initialise COM: " + hresultText(apartment.status()));
  if (name.empty()) {
    const std::vector<host::InstalledDriver> drivers = host::listInstalledDrivers();
    if (drivers.empty())
      return fail(exitFailure, "no ASIO driver is installed (HKEY_LOCAL_MACHINE\\Software\\ASIO)");
    installed = drivers.front();
  } else {
    std::optional<host::InstalledDriver> found = host::findInstalledDriver(name);
    if (!found)
      return fail(exitFailure, "no ASIO driver named \"" + std::string(name) + "\" (see asio-host list)");
    installed = std::move(*found);
  }
  if (!installed.clsidValid)
    return fail(exitFailure,
                "driver \"" + installed.name + "\" has a malformed CLSID \"" + installed.clsidText + "\"");
  const HRESULT created = host::AsioDriver::create(installed.clsid, driver);
  if (FAILED(created))
    return fail(exitFailure, "cannot create driver \"" + installed.name + "\": " + hresultText(created) +
                                 " (is its device plugged in?)");
  if ((*driver)->init(nullptr) != ASIOTrue) {
    char message[128] = {};
    (*driver)->getErrorMessage(message);  // the driver writes at most 124 bytes
    message[sizeof(message) - 1] = '\0';
    return fail(exitFailure, "driver \"" + installed.name + "\" failed to initialise: " + message);
  }
  return 0;
}

}  // namespace zelvo::tools
