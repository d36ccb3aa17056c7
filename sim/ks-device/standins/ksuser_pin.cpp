// Test-only ksuser.dll for wine prefixes with the test KS device (docs/windows.md): wine's own
// KsCreatePin is a stub, and wine hands IRP_MJ_CREATE neither a file name nor the creation's
// extended attributes, and refuses a name opened relative to a device handle. So this KsCreatePin
// asks the filter for its device path, opens the filter again and hands the device the same
// KSPIN_CONNECT and KSDATAFORMAT bytes in the device's private request; that file is the pin.
// Nothing else of ksuser.dll is provided.
#include "platform/win32.h"
#include "sim/kernel/device_host.h"
#include "sim/ks-device/ks_device_control.h"

using zw::sim::kernel::deviceRequest;
using namespace zw::sim::ksdevice;

// Exported as KsCreatePin (ksuser.def).
extern "C" DWORD WINAPI ksCreatePinStandIn(HANDLE filter, PKSPIN_CONNECT connect, ACCESS_MASK access,
                                           PHANDLE pin) {
  if (connect == nullptr || pin == nullptr) return ERROR_INVALID_PARAMETER;
  *pin = nullptr;
  WCHAR path[MAX_PATH + 1] = {};
  DWORD error = deviceRequest(filter, ioctlFilterPath, nullptr, 0, path, sizeof(path) - sizeof(WCHAR));
  if (error != ERROR_SUCCESS) return error;
  const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
  if (format->FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  const HANDLE file = CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  error = deviceRequest(file, ioctlCreatePin, connect,
                        static_cast<DWORD>(sizeof(KSPIN_CONNECT) + format->FormatSize), nullptr, 0);
  if (error != ERROR_SUCCESS) {
    (void)CloseHandle(file);  // the pin was not created
    return error;
  }
  *pin = file;
  return ERROR_SUCCESS;
}
