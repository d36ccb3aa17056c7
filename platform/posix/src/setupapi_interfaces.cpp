// Device interfaces: the registry the simulated devices fill, and the SetupAPI functions that list
// a device information set's interfaces and give their device paths.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device_info_set.h"
#include "platform/win32.h"
#include "zwsim/device_interfaces.h"
#include "zwsim/provider.h"

namespace zw::device_interfaces {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<DeviceInterface> interfaces;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

ZW_EXPORT void registerDeviceInterface(const GUID& interfaceClass, std::string devicePath,
                                       PresenceTest present) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (DeviceInterface& known : r.interfaces) {
    if (known.devicePath == devicePath) {
      known.interfaceClass = interfaceClass;
      known.present = present;
      return;
    }
  }
  r.interfaces.push_back({interfaceClass, std::move(devicePath), present});
}

ZW_EXPORT std::vector<DeviceInterface> registeredDeviceInterfaces(const GUID* interfaceClass) {
  // The devices register their interfaces when they attach, on first need.
  (void)zw::provider::loadDevices();  // without the devices library there are no interfaces
  auto& r = registry();
  std::vector<DeviceInterface> found;
  {
    std::lock_guard lock(r.mutex);
    for (const DeviceInterface& known : r.interfaces)
      if (interfaceClass == nullptr || known.interfaceClass == *interfaceClass) found.push_back(known);
  }
  // Presence is asked without the lock: a device's test may look at the machine.
  std::erase_if(found,
                [](const DeviceInterface& known) { return known.present != nullptr && !known.present(); });
  return found;
}

}  // namespace zw::device_interfaces

namespace {

constexpr DWORD kDetailFixedPartSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The interface an SP_DEVICE_INTERFACE_DATA from SetupDiEnumDeviceInterfaces names in its set:
// Reserved holds its position plus one.
const zw::device_interfaces::DeviceInterface* interfaceOf(const zw::setup::DeviceInfoSet& set,
                                                          const SP_DEVICE_INTERFACE_DATA* data) {
  if (data != nullptr && data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  const bool known = data != nullptr && data->Reserved != 0 && data->Reserved <= set.interfaces.size() &&
                     set.interfaces[data->Reserved - 1].interfaceClass == data->InterfaceClassGuid;
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.interfaces[data->Reserved - 1];
}

}  // namespace

ZW_API BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                               const GUID* interfaceClass, DWORD memberIndex,
                                               PSP_DEVICE_INTERFACE_DATA interfaceData) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  if (interfaceData == nullptr || interfaceClass == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  // The simulated interfaces belong to no device node of a set, so a member has none to list.
  if (deviceInfo != nullptr) return zw::setup::memberOf(*set, deviceInfo) ? fail(ERROR_NO_MORE_ITEMS) : FALSE;
  DWORD seen = 0;
  for (std::size_t position = 0; position < set->interfaces.size(); ++position) {
    const auto& candidate = set->interfaces[position];
    if (candidate.interfaceClass != *interfaceClass || seen++ != memberIndex) continue;
    interfaceData->InterfaceClassGuid = candidate.interfaceClass;
    interfaceData->Flags = SPINT_ACTIVE;
    interfaceData->Reserved = position + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return fail(ERROR_NO_MORE_ITEMS);
}

ZW_API BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                    DWORD detailSize, PDWORD requiredSize,
                                                    PSP_DEVINFO_DATA deviceInfo) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  const auto* found = interfaceOf(*set, interfaceData);
  if (found == nullptr) return FALSE;
  if (detail == nullptr ? detailSize != 0
                        : detailSize < kDetailFixedPartSize || detail->cbSize != kDetailFixedPartSize)
    return fail(ERROR_INVALID_USER_BUFFER);
  // The simulated interfaces name no device node that could be returned.
  if (deviceInfo != nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::string& path = found->devicePath;
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (requiredSize != nullptr) *requiredSize = needed;
  if (detail == nullptr || detailSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
