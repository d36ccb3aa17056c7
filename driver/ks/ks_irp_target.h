// CKsIrpTarget: an open kernel-streaming object (filter or pin) and the requests sent to it. Every
// request is sent through an OVERLAPPED with an event of its own and waited for, so it works on
// handles opened for overlapped I/O. No exceptions: results are HRESULTs.
#pragma once

#include "platform/win32.h"

class CKsIrpTarget {
 public:
  CKsIrpTarget() = default;
  explicit CKsIrpTarget(HANDLE handle) : handle_(handle) {}
  CKsIrpTarget(const CKsIrpTarget&) = delete;
  CKsIrpTarget& operator=(const CKsIrpTarget&) = delete;
  virtual ~CKsIrpTarget() { Close(); }

  HANDLE Handle() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Close();

  // One device request, waited for; returned receives the bytes the object wrote.
  HRESULT SyncIoctl(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                    DWORD* returned) const;

  // A property of the object or of one of its pin factories (pinId, when not null), read into
  // a value of a fixed size.
  HRESULT GetProperty(REFGUID set, ULONG id, const ULONG* pinId, void* value, DWORD valueSize) const;

  // A variable-length property (KSMULTIPLE_ITEM and its items), read into a buffer made with
  // new[] that the caller owns; E_OUTOFMEMORY when it cannot be made.
  HRESULT GetPropertyMulti(REFGUID set, ULONG id, const ULONG* pinId, KSMULTIPLE_ITEM** items) const;

 protected:
  HANDLE handle_ = nullptr;
};
