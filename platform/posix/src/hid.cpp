// hid.dll: attributes, preparsed data and capabilities of a HID collection, asked of the collection's
// device with the HID class requests (zwsim/hid_collection.h).
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "platform/win32.h"
#include "zwsim/devices.h"
#include "zwsim/hid_collection.h"

namespace {

// Preparsed data is handed out as a pointer; only pointers recorded here (with their size) are
// accepted back, so a stale or made-up pointer is refused instead of read.
struct PreparsedRegistry {
  std::mutex mutex;
  std::map<const void*, std::size_t> live;
};

PreparsedRegistry& preparsedRegistry() {
  static PreparsedRegistry registry;
  return registry;
}

// Sends one request to the collection behind handle and expects output filled completely; false
// with the device's error as the last error.
bool askCollection(HANDLE handle, DWORD code, std::span<BYTE> output) {
  auto device = zw::devices::deviceFile(handle);
  if (!device) return false;
  DWORD returned = 0;
  const DWORD error = device->ioctl(code, {}, output, returned);
  if (error == ERROR_SUCCESS && returned == output.size()) return true;
  SetLastError(error == ERROR_SUCCESS ? ERROR_INVALID_DATA : error);
  return false;
}

bool readCollectionInformation(HANDLE handle, HID_COLLECTION_INFORMATION& info) {
  return askCollection(handle, IOCTL_HID_GET_COLLECTION_INFORMATION,
                       {reinterpret_cast<BYTE*>(&info), sizeof(info)});
}

}  // namespace

ZW_API void WINAPI HidD_GetHidGuid(LPGUID HidGuid) {
  if (HidGuid != nullptr) *HidGuid = GUID_DEVINTERFACE_HID;
}

ZW_API BOOLEAN WINAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
  if (Attributes == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HID_COLLECTION_INFORMATION info{};
  if (!readCollectionInformation(HidDeviceObject, info)) return FALSE;
  Attributes->Size = sizeof(HIDD_ATTRIBUTES);
  Attributes->VendorID = info.VendorID;
  Attributes->ProductID = info.ProductID;
  Attributes->VersionNumber = info.VersionNumber;
  return TRUE;
}

ZW_API BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
  if (PreparsedData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HID_COLLECTION_INFORMATION info{};
  if (!readCollectionInformation(HidDeviceObject, info)) return FALSE;
  if (info.DescriptorSize == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[info.DescriptorSize]);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!askCollection(HidDeviceObject, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, {data.get(), info.DescriptorSize}))
    return FALSE;
  auto& registry = preparsedRegistry();
  std::lock_guard lock(registry.mutex);
  registry.live.emplace(data.get(), info.DescriptorSize);
  *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(data.release());
  return TRUE;
}

ZW_API BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
  auto& registry = preparsedRegistry();
  {
    std::lock_guard lock(registry.mutex);
    if (registry.live.erase(PreparsedData) == 0) return FALSE;
  }
  delete[] reinterpret_cast<BYTE*>(PreparsedData);
  return TRUE;
}

ZW_API NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
  if (Capabilities == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  auto& registry = preparsedRegistry();
  std::lock_guard lock(registry.mutex);
  const auto entry = registry.live.find(PreparsedData);
  if (entry == registry.live.end() || entry->second < sizeof(zw::hid::SimHidPreparsedData))
    return HIDP_STATUS_INVALID_PREPARSED_DATA;
  zw::hid::SimHidPreparsedData data;
  std::memcpy(&data, PreparsedData, sizeof(data));
  if (std::memcmp(data.signature, zw::hid::kPreparsedSignature, sizeof(data.signature)) != 0)
    return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *Capabilities = data.caps;
  return HIDP_STATUS_SUCCESS;
}

ZW_EXPORT std::size_t zw::hid::outstandingPreparsedData() {
  auto& registry = preparsedRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.live.size();
}
