// Requests to kernel-streaming objects.
#include "driver/ks/ks_irp_target.h"

#include <new>

namespace {

// The property request for a filter (the KSPROPERTY part) or one of its pin factories (all of it).
KSP_PIN propertyRequest(REFGUID set, ULONG id, const ULONG* pinId) {
  KSP_PIN request{};
  request.Property.Set = set;
  request.Property.Id = id;
  request.Property.Flags = KSPROPERTY_TYPE_GET;
  request.PinId = pinId != nullptr ? *pinId : 0;
  return request;
}

DWORD requestSize(const ULONG* pinId) {
  return pinId != nullptr ? sizeof(KSP_PIN) : sizeof(KSPROPERTY);
}

}  // namespace

void CKsIrpTarget::Close() {
  if (IsOpen()) (void)CloseHandle(handle_);  // nothing is left to do about a failed close
  handle_ = nullptr;
}

HRESULT CKsIrpTarget::SyncIoctl(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                                DWORD* returned) const {
  if (returned != nullptr) *returned = 0;
  if (!IsOpen()) return E_HANDLE;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  DWORD bytes = 0;
  BOOL done = DeviceIoControl(handle_, code, input, inputSize, output, outputSize, &bytes, &overlapped);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    done = GetOverlappedResult(handle_, &overlapped, &bytes, TRUE);
    error = done ? ERROR_SUCCESS : GetLastError();
  }
  (void)CloseHandle(overlapped.hEvent);  // the request has completed; the event is of no further use
  if (returned != nullptr) *returned = bytes;
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT CKsIrpTarget::GetProperty(REFGUID set, ULONG id, const ULONG* pinId, void* value,
                                  DWORD valueSize) const {
  KSP_PIN request = propertyRequest(set, id, pinId);
  DWORD returned = 0;
  const HRESULT result =
      SyncIoctl(IOCTL_KS_PROPERTY, &request, requestSize(pinId), value, valueSize, &returned);
  if (FAILED(result)) return result;
  return returned == valueSize ? S_OK : E_UNEXPECTED;
}

HRESULT CKsIrpTarget::GetPropertyMulti(REFGUID set, ULONG id, const ULONG* pinId,
                                       KSMULTIPLE_ITEM** items) const {
  *items = nullptr;
  KSP_PIN request = propertyRequest(set, id, pinId);
  DWORD needed = 0;
  HRESULT result = SyncIoctl(IOCTL_KS_PROPERTY, &request, requestSize(pinId), nullptr, 0, &needed);
  if (result != HRESULT_FROM_WIN32(ERROR_MORE_DATA) &&
      result != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
    return FAILED(result) ? result : E_UNEXPECTED;
  if (needed < sizeof(KSMULTIPLE_ITEM)) return E_UNEXPECTED;
  BYTE* buffer = new (std::nothrow) BYTE[needed];
  if (buffer == nullptr) return E_OUTOFMEMORY;
  DWORD returned = 0;
  result = SyncIoctl(IOCTL_KS_PROPERTY, &request, requestSize(pinId), buffer, needed, &returned);
  const auto* head = reinterpret_cast<const KSMULTIPLE_ITEM*>(buffer);
  // An answer whose Size does not hold even its own header is malformed, like one longer than returned.
  if (SUCCEEDED(result) &&
      (returned < sizeof(KSMULTIPLE_ITEM) || head->Size < sizeof(KSMULTIPLE_ITEM) || head->Size > returned))
    result = E_UNEXPECTED;
  if (FAILED(result)) {
    delete[] buffer;
    return result;
  }
  *items = reinterpret_cast<KSMULTIPLE_ITEM*>(buffer);
  return S_OK;
}
