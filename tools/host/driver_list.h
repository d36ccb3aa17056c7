// The ASIO drivers installed on the machine, as a host finds them: the subkeys of
// HKEY_LOCAL_MACHINE "Software\ASIO", each with its class ID, and the library COM loads for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace zelvo::host {

struct InstalledDriver {
  std::string name;         // the subkey name, which hosts show as the driver's name
  std::string clsidText;    // the "CLSID" value as written, "{...}"
  CLSID clsid;              // clsidText parsed; GUID_NULL when it does not parse
  bool clsidValid;          // clsidText is a well-formed class ID
  std::string libraryPath;  // HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" default value, or empty
};

// Every subkey of the driver list, in registry order. A subkey whose "CLSID" is missing or
// malformed is listed with clsidValid false, so a person can see the broken entry.
std::vector<InstalledDriver> listInstalledDrivers();

// The entry with this name (compared case-insensitively, as registry names are).
std::optional<InstalledDriver> findInstalledDriver(std::string_view name);

// A class ID in registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string clsidToText(REFCLSID clsid);
// Parses the registry form; false for anything else.
bool clsidFromText(std::string_view text, CLSID& clsid);

}  // namespace zelvo::host
