// Reading the ASIO driver list.
#include "tools/host/driver_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/host/holders.h"

namespace zelvo::host {
namespace {

constexpr const char* driverListKey = "Software\\ASIO";
constexpr DWORD maxTextBytes = 1024;

// A string value read as UTF-16 (as Windows stores every string) and narrowed; values with other
// characters than ASCII are kept as the ANSI conversion gives them.
std::optional<std::string> readString(HKEY key, const char* subKey, const char* valueName) {
  RegKey opened;
  if (subKey != nullptr) {
    if (opened.open(key, subKey) != ERROR_SUCCESS) return std::nullopt;
    key = opened.get();
  }
  char data[maxTextBytes] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof(data) - 1;  // room for a terminator the value may lack
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  data[std::min<DWORD>(size, sizeof(data) - 1)] = '\0';
  return std::string(data);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string clsidToText(REFCLSID clsid) {
  WCHAR wide[40] = {};
  if (StringFromGUID2(clsid, wide, 40) == 0) return {};
  std::string text;
  for (const WCHAR* c = wide; *c != 0; ++c) text.push_back(static_cast<char>(*c));
  return text;
}

bool clsidFromText(std::string_view text, CLSID& clsid) {
  if (text.size() != 38) return false;
  WCHAR wide[39] = {};
  for (std::size_t i = 0; i < text.size(); ++i)
    wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  return CLSIDFromString(wide, &clsid) == S_OK;
}

std::vector<InstalledDriver> listInstalledDrivers() {
  std::vector<InstalledDriver> drivers;
  RegKey list;
  if (list.open(HKEY_LOCAL_MACHINE, driverListKey) != ERROR_SUCCESS) return drivers;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH] = {};
    DWORD nameChars = MAX_PATH;
    const LONG status =
        RegEnumKeyExA(list.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    InstalledDriver driver{name, {}, GUID_NULL, false, {}};
    if (const auto clsid = readString(list.get(), name, "CLSID")) {
      driver.clsidText = *clsid;
      driver.clsidValid = clsidFromText(driver.clsidText, driver.clsid);
    }
    if (driver.clsidValid) {
      const std::string serverKey = "CLSID\\" + clsidToText(driver.clsid) + "\\InprocServer32";
      driver.libraryPath = readString(HKEY_CLASSES_ROOT, serverKey.c_str(), nullptr).value_or("");
    }
    drivers.push_back(std::move(driver));
  }
  return drivers;
}

std::optional<InstalledDriver> findInstalledDriver(std::string_view name) {
  for (InstalledDriver& driver : listInstalledDrivers())
    if (iequals(driver.name, name)) return std::move(driver);
  return std::nullopt;
}

}  // namespace zelvo::host
