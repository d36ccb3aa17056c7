// DeviceIoControl over the simulated devices: the request goes to the DeviceFile behind the handle.
// Most requests complete before the call returns; with an OVERLAPPED a device may keep the request
// and complete it later (zwsim/ks_devices.h). As on Windows, an overlapped request resets its event
// when it is issued and sets it when it completes; a request refused at once leaves it reset.
#include <atomic>

#include "file_object.h"
#include "zw/ks.h"
#include "zwsim/ks_devices.h"

using namespace zw::files;

namespace {

// A Win32 error carried as an NTSTATUS (the NT facility for Win32 codes), as the transfers keep it.
constexpr ULONG_PTR statusFromError(DWORD error) {
  return error ? 0xC0070000u | error : 0;
}

// The OVERLAPPED of the request the calling thread is handing to a device right now.
thread_local LPOVERLAPPED currentRequest = nullptr;

// Sets currentRequest for the length of one device call.
class RequestScope {
 public:
  explicit RequestScope(LPOVERLAPPED overlapped) { currentRequest = overlapped; }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  ~RequestScope() { currentRequest = nullptr; }
};

}  // namespace

namespace zw::devices {

LPOVERLAPPED pendingRequest() {
  return currentRequest;
}

void completeRequest(LPOVERLAPPED overlapped, DWORD error, DWORD bytes) {
  // Once the status is out the caller may reuse the OVERLAPPED and close its event, as on Windows:
  // the event is held by a handle of our own, taken before.
  HANDLE event = nullptr;
  if (overlapped->hEvent && !DuplicateHandle(GetCurrentProcess(), overlapped->hEvent, GetCurrentProcess(),
                                             &event, 0, FALSE, DUPLICATE_SAME_ACCESS))
    event = nullptr;  // a bad event is the caller's to notice
  overlapped->InternalHigh = bytes;
  // Published last: GetOverlappedResult may be reading it on another thread.
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(statusFromError(error), std::memory_order_release);
  if (event) {
    (void)SetEvent(event);     // our own handle of a live event
    (void)CloseHandle(event);  // as above
  }
}

}  // namespace zw::devices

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
  if (overlapped) {
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) (void)ResetEvent(overlapped->hEvent);  // as above
  }
  DWORD done = 0;
  DWORD error = ERROR_SUCCESS;
  {
    const RequestScope scope(overlapped);
    error = file->device->ioctl(ioControlCode, {static_cast<const BYTE*>(inBuffer), inBufferSize},
                                {static_cast<BYTE*>(outBuffer), outBufferSize}, done);
  }
  if (error == ERROR_IO_PENDING && overlapped) {
    SetLastError(ERROR_IO_PENDING);  // the device completes it through completeRequest
    return FALSE;
  }
  // A request that needs a bigger buffer completes with what fits, like a successful one; any other
  // failure is refused at once and signals nothing.
  const bool completes = error == ERROR_SUCCESS || error == ERROR_MORE_DATA;
  if (overlapped) {
    overlapped->Internal = statusFromError(error);
    overlapped->InternalHigh = done;
    if (completes && overlapped->hEvent) (void)SetEvent(overlapped->hEvent);  // as above
  }
  if (bytesReturned) *bytesReturned = done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
