// DeviceIoControl over the simulated devices: the request goes to the DeviceFile behind the handle
// and completes before the call returns; with an OVERLAPPED its status and byte count are left in
// it and its event is set, as for a request the device finished at once.
#include "file_object.h"
#include "zw/ks.h"

using namespace zw::files;

namespace {

// A Win32 error carried as an NTSTATUS (the NT facility for Win32 codes), as the transfers keep it.
constexpr ULONG_PTR statusFromError(DWORD error) {
  return error ? 0xC0070000u | error : 0;
}

}  // namespace

ZW_API BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                   LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                   LPOVERLAPPED overlapped) {
  const auto file = zw::lookupHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if ((!overlapped && !bytesReturned) || (file->overlapped && !overlapped) || (!inBuffer && inBufferSize) ||
      (!outBuffer && outBufferSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bytesReturned) *bytesReturned = 0;
  if (!file->device) {
    SetLastError(ERROR_INVALID_FUNCTION);  // a disk file takes no device requests
    return FALSE;
  }
  DWORD done = 0;
  const DWORD error = file->device->ioctl(ioControlCode, {static_cast<const BYTE*>(inBuffer), inBufferSize},
                                          {static_cast<BYTE*>(outBuffer), outBufferSize}, done);
  if (overlapped) {
    overlapped->Internal = statusFromError(error);
    overlapped->InternalHigh = done;
    if (overlapped->hEvent) (void)SetEvent(overlapped->hEvent);  // a bad event is the caller's to notice
  }
  if (bytesReturned) *bytesReturned = done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
