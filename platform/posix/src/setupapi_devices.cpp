// SetupAPI's device information sets and device properties over the simulated device tree.
#include <cstring>

#include "device_info_set.h"
#include "device_tree.h"
#include "platform/win32.h"
#include "text.h"

namespace {

using zw::setup::DeviceInfoSet;

constexpr DWORD kKnownFlags =
    DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;

bool inEnumerator(const std::string& instanceId, PCSTR enumerator) {
  if (!enumerator || !*enumerator) return true;
  const std::string prefix = std::string(enumerator) + "\\";
  return zw::text::istartsWith(instanceId, prefix);
}

// Copies property data out the way SetupAPI does: the size needed always, the data when it fits.
BOOL copyProperty(const std::string& data, DWORD type, PDWORD typeOut, PBYTE buffer, DWORD bufferSize,
                  PDWORD requiredSize) {
  if (typeOut) *typeOut = type;
  if (requiredSize) *requiredSize = static_cast<DWORD>(data.size());
  if (!buffer && bufferSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (data.size() > bufferSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, data.data(), data.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

ZW_API HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                            DWORD flags) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return INVALID_HANDLE_VALUE;
  }
  const bool allClasses = flags & DIGCF_ALLCLASSES;
  if (!classGuid && !allClasses) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_shared<DeviceInfoSet>();
  if (flags & DIGCF_DEVICEINTERFACE) {
    // The interfaces belong to the simulated devices that registered them, all plugged in.
    set->interfaces = zw::device_interfaces::registeredDeviceInterfaces(allClasses ? nullptr : classGuid);
  } else {
    for (const auto& node : zw::device_tree::nodes()) {
      GUID nodeClass = {};
      (void)zw::setup::parseGuid(node.classGuid, nodeClass);  // a node of no class stays GUID_NULL
      if ((flags & DIGCF_PRESENT) && !node.present) continue;
      if (!allClasses && nodeClass != *classGuid) continue;
      if (!inEnumerator(node.instanceId, enumerator)) continue;
      set->devices.push_back({node.instanceId, nodeClass, zw::setup::devInstOf(node.instanceId)});
    }
  }
  SetLastError(ERROR_SUCCESS);
  return zw::setup::insertSet(std::move(set));
}

ZW_API BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfo) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  if (!deviceInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (memberIndex >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const auto& member = set->devices[memberIndex];
  deviceInfo->ClassGuid = member.classGuid;
  deviceInfo->DevInst = member.devInst;
  deviceInfo->Reserved = 0;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  if (!zw::setup::removeSet(handle)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo, PSTR instanceId,
                                               DWORD instanceIdSize, PDWORD requiredSize) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  const auto* member = zw::setup::memberOf(*set, deviceInfo);
  if (!member) return FALSE;
  const DWORD needed = static_cast<DWORD>(member->instanceId.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (!instanceId || instanceIdSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(instanceId, member->instanceId.c_str(), needed);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                                     DWORD property, PDWORD propertyRegDataType,
                                                     PBYTE propertyBuffer, DWORD propertyBufferSize,
                                                     PDWORD requiredSize) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  const auto* member = zw::setup::memberOf(*set, deviceInfo);
  if (!member) return FALSE;
  zw::device_tree::DeviceNode node;
  if (!zw::device_tree::find(member->instanceId, node)) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  switch (property) {
    case SPDRP_HARDWAREID: {
      std::string data;
      for (const std::string& id : node.hardwareIds) data.append(id).push_back('\0');
      data.push_back('\0');
      return copyProperty(data, REG_MULTI_SZ, propertyRegDataType, propertyBuffer, propertyBufferSize,
                          requiredSize);
    }
    case SPDRP_DRIVER:
    case SPDRP_CLASSGUID: {
      const std::string& value = property == SPDRP_DRIVER ? node.driver : node.classGuid;
      if (value.empty()) break;
      return copyProperty(value + '\0', REG_SZ, propertyRegDataType, propertyBuffer, propertyBufferSize,
                          requiredSize);
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_DATA);
  return FALSE;
}

ZW_API BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO handle,
                                             PSP_DEVINFO_DATA deviceInfo) {
  const auto set = zw::setup::lookupSet(handle);
  if (!set) return FALSE;
  if (installFunction != DIF_REMOVE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const auto* member = zw::setup::memberOf(*set, deviceInfo);
  if (!member) return FALSE;
  if (!zw::device_tree::remove(member->instanceId)) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
