// Finding kernel-streaming filters through their device interfaces.
#include "driver/ks/ks_enum_filters.h"

#include <new>

namespace {

// Whether the interface has an enabled alias in category.
bool hasEnabledAlias(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, REFGUID category) {
  SP_DEVICE_INTERFACE_DATA alias{};
  alias.cbSize = sizeof(alias);
  return SetupDiGetDeviceInterfaceAlias(set, &interfaceData, &category, &alias) &&
         (alias.Flags & SPINT_ACTIVE) != 0 && (alias.Flags & SPINT_REMOVED) == 0;
}

// The interface's device path into path; false when it cannot be read or does not fit.
bool readDevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, char (&path)[MAX_PATH]) {
  DWORD needed = 0;
  (void)SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &needed, nullptr);  // size only
  if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
      needed > sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH)
    return false;
  BYTE buffer[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH + 8]{};
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, needed, nullptr, nullptr)) return false;
  unsigned i = 0;
  for (; i + 1 < MAX_PATH && detail->DevicePath[i] != '\0'; ++i) path[i] = detail->DevicePath[i];
  path[i] = '\0';
  return detail->DevicePath[i] == '\0';
}

// The interface's friendly name; empty when its key has none.
void readFriendlyName(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, char (&name)[MAX_PATH]) {
  name[0] = '\0';
  const HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &interfaceData, 0, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return;
  DWORD type = 0;
  DWORD size = sizeof(name) - 1;
  const LONG status =
      RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  (void)RegCloseKey(key);  // the value has been read
  if (status != ERROR_SUCCESS || type != REG_SZ) size = 0;
  name[size < sizeof(name) ? size : sizeof(name) - 1] = '\0';
}

}  // namespace

HRESULT CKsEnumFilters::EnumFilters(const GUID* categories, unsigned count) {
  filters_.clear();
  if (categories == nullptr || count == 0) return E_INVALIDARG;
  const HDEVINFO set =
      SetupDiGetClassDevsA(&categories[0], nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &categories[0], index, &interfaceData);
       ++index) {
    bool aliased = true;
    for (unsigned c = 1; c < count && aliased; ++c)
      aliased = hasEnabledAlias(set, interfaceData, categories[c]);
    char path[MAX_PATH];
    if (!aliased || !readDevicePath(set, interfaceData, path)) continue;
    char name[MAX_PATH];
    readFriendlyName(set, interfaceData, name);
    HRESULT result = S_OK;
    CKsAudRenFilter* filter = new (std::nothrow) CKsAudRenFilter(name, path, &result);
    if (filter == nullptr) break;
    if (SUCCEEDED(result)) result = filter->Instantiate();
    if (SUCCEEDED(result)) result = filter->EnumeratePins();
    if (FAILED(result)) {
      delete filter;
      continue;
    }
    if (!filters_.append(filter)) break;
  }
  (void)SetupDiDestroyDeviceInfoList(set);  // the list has been read
  return filters_.size() != 0 ? S_OK : E_FAIL;
}
