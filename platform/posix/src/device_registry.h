// A registry key held by the device-installation code of the layer, closed when it goes out of
// scope, with the few value forms device nodes and driver keys use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zw {

class DeviceRegistryKey {
 public:
  DeviceRegistryKey() = default;
  DeviceRegistryKey(const DeviceRegistryKey&) = delete;
  DeviceRegistryKey& operator=(const DeviceRegistryKey&) = delete;
  ~DeviceRegistryKey();

  bool open(HKEY parent, const std::string& subKey);
  bool create(HKEY parent, const std::string& subKey);
  HKEY get() const { return key_; }

  std::vector<std::string> subkeys() const;
  std::optional<std::string> string(const char* name) const;
  std::vector<std::string> multiString(const char* name) const;
  void setString(const char* name, const std::string& value) const;
  void setMultiString(const char* name, const std::vector<std::string>& values) const;

 private:
  HKEY key_ = nullptr;
};

}  // namespace zw
