// asio-host list: the drivers of the ASIO driver list with their class IDs and libraries.
#include <cstdio>

#include "tools/asio-host/command.h"
#include "tools/asio-host/failure.h"
#include "tools/host/driver_list.h"

namespace zelvo::tools {

int listCommand(Arguments arguments) {
  if (!arguments.empty()) return fail(exitUsage, "list takes no arguments");
  const std::vector<host::InstalledDriver> drivers = host::listInstalledDrivers();
  if (drivers.empty()) {
    std::printf("No ASIO drivers are installed.\n");
    return 0;
  }
  for (const host::InstalledDriver& driver : drivers) {
    std::printf("%s\n", driver.name.c_str());
    std::printf("  CLSID    %s%s\n", driver.clsidText.empty() ? "(missing)" : driver.clsidText.c_str(),
                driver.clsidValid ? "" : "  (malformed)");
    std::printf("  Library  %s\n",
                driver.libraryPath.empty() ? "(not registered)" : driver.libraryPath.c_str());
  }
  return 0;
}

}  // namespace zelvo::tools
