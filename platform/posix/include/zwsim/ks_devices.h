// What the simulated kernel-streaming devices need from the layer beyond zwsim/devices.h: pin
// creation on an open filter (KsCreatePin) and requests that complete after the call returned
// (IOCTL_KS_WRITE_STREAM).
#pragma once

#include <memory>
#include <span>

#include "zwsim/devices.h"

namespace zw::devices {

// A device file that creates pins: KsCreatePin hands it the connection request (KSPIN_CONNECT and
// the data format that follows it) and wraps the pin it returns in a new handle, opened for
// overlapped I/O as ksuser opens pins.
class PinFactory {
 public:
  virtual ~PinFactory() = default;
  // The new pin, or null with a Win32 error code in error.
  virtual std::shared_ptr<DeviceFile> createPin(std::span<const BYTE> connect, ACCESS_MASK access,
                                                DWORD& error) = 0;
};

// A request made through an OVERLAPPED that the device finishes later.
//
// While DeviceFile::ioctl runs for an overlapped DeviceIoControl, pendingRequest() names that
// call's OVERLAPPED (null for a call without one). A device that keeps it returns ERROR_IO_PENDING:
// the call then fails with ERROR_IO_PENDING, the OVERLAPPED reads STATUS_PENDING, and its event
// stays reset until the device calls completeRequest. The caller keeps the OVERLAPPED and its
// buffers alive until then, as on Windows.
ZW_EXPORT LPOVERLAPPED pendingRequest();

// Finishes a request pendingRequest() gave out: its status and byte count go into the OVERLAPPED
// and its event is set.
ZW_EXPORT void completeRequest(LPOVERLAPPED overlapped, DWORD error, DWORD bytes);

}  // namespace zw::devices
