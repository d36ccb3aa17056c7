// Device interface aliases and interface registry keys over the interfaces the simulated devices
// register. Two interfaces are aliases when their device paths differ only in the class GUID.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "device_info_set.h"
#include "platform/win32.h"
#include "zwsim/device_interface_keys.h"
#include "zwsim/device_interfaces.h"

namespace {

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The path without its "{class}" part, upper-cased: equal for the aliases of one interface.
std::string aliasKey(std::string_view path) {
  std::string key;
  const std::size_t open = path.find("#{");
  const std::size_t close = open == std::string_view::npos ? open : path.find('}', open);
  const std::string_view head = close == std::string_view::npos ? path : path.substr(0, open + 1);
  const std::string_view tail = close == std::string_view::npos ? std::string_view{} : path.substr(close + 1);
  for (const char c : head) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char c : tail) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// The set's interface an SP_DEVICE_INTERFACE_DATA names (Reserved holds its position plus one).
const zw::device_interfaces::DeviceInterface* interfaceOf(const zw::setup::DeviceInfoSet& set,
                                                          const SP_DEVICE_INTERFACE_DATA* data) {
  if (data == nullptr || data->Reserved == 0 || data->Reserved > set.interfaces.size() ||
      !(set.interfaces[data->Reserved - 1].interfaceClass == data->InterfaceClassGuid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.interfaces[data->Reserved - 1];
}

}  // namespace

namespace zw::device_interfaces {

ZW_EXPORT std::string interfaceKeyPath(const GUID& interfaceClass, std::string_view devicePath) {
  char guid[40];
  std::snprintf(guid, sizeof(guid), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(interfaceClass.Data1), interfaceClass.Data2, interfaceClass.Data3,
                interfaceClass.Data4[0], interfaceClass.Data4[1], interfaceClass.Data4[2],
                interfaceClass.Data4[3], interfaceClass.Data4[4], interfaceClass.Data4[5],
                interfaceClass.Data4[6], interfaceClass.Data4[7]);
  std::string key = std::string("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") + guid + "\\";
  for (const char c : devicePath) key += c == '\\' ? '#' : c;
  return key + "\\Device Parameters";
}

}  // namespace zw::device_interfaces

ZW_API BOOL WINAPI SetupDiGetDeviceInterfaceAlias(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                  const GUID* aliasClass,
                                                  PSP_DEVICE_INTERFACE_DATA aliasData) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  if (aliasClass == nullptr || aliasData == nullptr || interfaceData == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      aliasData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return fail(ERROR_INVALID_USER_BUFFER);
  const auto* original = interfaceOf(*set, interfaceData);
  if (original == nullptr) return FALSE;
  const std::string key = aliasKey(original->devicePath);
  for (const auto& candidate : zw::device_interfaces::registeredDeviceInterfaces(aliasClass)) {
    if (aliasKey(candidate.devicePath) != key) continue;
    std::size_t position = 0;
    while (position < set->interfaces.size() && set->interfaces[position].devicePath != candidate.devicePath)
      ++position;
    if (position == set->interfaces.size()) set->interfaces.push_back(candidate);
    aliasData->InterfaceClassGuid = candidate.interfaceClass;
    aliasData->Flags = SPINT_ACTIVE;  // a registered interface is an enabled one
    aliasData->Reserved = position + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return fail(ERROR_NO_SUCH_INTERFACE_DEVICE);
}

ZW_API HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                    DWORD reserved, REGSAM desired) {
  const auto invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return invalid;
  if (reserved != 0 || interfaceData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return invalid;
  }
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return invalid;
  }
  const auto* found = interfaceOf(*set, interfaceData);
  if (found == nullptr) return invalid;
  const std::string path = zw::device_interfaces::interfaceKeyPath(found->interfaceClass, found->devicePath);
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, desired, &key);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return invalid;
  }
  SetLastError(ERROR_SUCCESS);
  return key;
}
