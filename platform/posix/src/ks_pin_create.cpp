// KsCreatePin: the filter's device file makes the pin (zwsim/ks_devices.h), which gets a handle of
// its own like any opened device.
#include "file_object.h"
#include "zw/ks.h"
#include "zwsim/ks_devices.h"

using namespace zw::files;

ZW_API DWORD WINAPI KsCreatePin(HANDLE filterHandle, PKSPIN_CONNECT connect, ACCESS_MASK desiredAccess,
                                PHANDLE connectionHandle) {
  if (connect == nullptr || connectionHandle == nullptr) return ERROR_INVALID_PARAMETER;
  *connectionHandle = nullptr;
  const auto filter = zw::devices::deviceFile(filterHandle);
  if (!filter) return ERROR_INVALID_HANDLE;
  auto* factory = dynamic_cast<zw::devices::PinFactory*>(filter.get());
  if (factory == nullptr) return ERROR_INVALID_FUNCTION;  // not a filter
  // The request is the KSPIN_CONNECT and the data format after it, as long as the format says.
  const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
  if (format->FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  const std::span<const BYTE> request(reinterpret_cast<const BYTE*>(connect),
                                      sizeof(KSPIN_CONNECT) + format->FormatSize);
  DWORD error = ERROR_SUCCESS;
  auto pin = factory->createPin(request, desiredAccess, error);
  if (!pin) return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
  auto object = std::make_shared<FileObject>();
  object->device = std::move(pin);
  object->canRead = object->canWrite = true;
  object->overlapped = true;
  HANDLE handle = zw::insertHandle(std::move(object));
  if (!handle) return ERROR_NOT_ENOUGH_MEMORY;
  *connectionHandle = handle;
  return ERROR_SUCCESS;
}
