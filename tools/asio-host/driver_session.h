// The driver a subcommand works with, loaded as a host loads it: COM initialised on this thread,
// the driver found in the ASIO driver list by name (or the first one listed), created by its class
// ID and initialised. Failures are reported as one line on standard error.
#pragma once

#include <optional>
#include <string_view>

#include "tools/host/asio_driver.h"
#include "tools/host/driver_list.h"
#include "tools/host/holders.h"

namespace zelvo::tools {

class DriverSession {
 public:
  DriverSession() = default;
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // Creates and initialises the named driver, or the first listed one when name is empty.
  // 0 when it is ready, else the exit status after the message is printed.
  int open(std::string_view name);

  IASIO* operator->() const { return driver->get(); }
  const host::InstalledDriver& entry() const { return installed; }

 private:
  host::ComApartment apartment;  // declared first: COM outlives the driver
  host::InstalledDriver installed{};
  std::optional<host::AsioDriver> driver;
};

}  // namespace zelvo::tools
