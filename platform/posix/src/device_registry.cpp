#include "device_registry.h"

namespace zw {

DeviceRegistryKey::~DeviceRegistryKey() {
  if (key_) (void)RegCloseKey(key_);  // an open key always closes
}

bool DeviceRegistryKey::open(HKEY parent, const std::string& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  key_ = key;
  return true;
}

bool DeviceRegistryKey::create(HKEY parent, const std::string& subKey) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  key_ = key;
  return true;
}

std::vector<std::string> DeviceRegistryKey::subkeys() const {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::optional<std::string> DeviceRegistryKey::string(const char* name) const {
  DWORD size = 0;
  if (RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::string value(size, '\0');
  if (RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(size);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

std::vector<std::string> DeviceRegistryKey::multiString(const char* name) const {
  std::vector<std::string> values;
  const auto raw = string(name);
  if (!raw) return values;
  std::size_t start = 0;
  while (start < raw->size()) {
    std::size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    if (end > start) values.push_back(raw->substr(start, end - start));
    start = end + 1;
  }
  return values;
}

void DeviceRegistryKey::setString(const char* name, const std::string& value) const {
  (void)RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));  // a failed write shows up as a missing value
}

void DeviceRegistryKey::setMultiString(const char* name, const std::vector<std::string>& values) const {
  std::string data;
  for (const std::string& value : values) data.append(value).push_back('\0');
  data.push_back('\0');
  (void)RegSetValueExA(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));  // as above
}

}  // namespace zw
