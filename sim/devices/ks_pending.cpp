// Completing a request from a thread of its own, once the caller has it back as pending.
#include "sim/devices/ks_pending.h"

#include <system_error>
#include <thread>

#include "zwsim/ks_devices.h"

namespace zw::sim::ks {

DWORD completeAfterReturn(DWORD error, DWORD bytes) {
  const LPOVERLAPPED overlapped = zw::devices::pendingRequest();
  if (overlapped == nullptr) return error;
  try {
    // The caller keeps the OVERLAPPED until its event is set, as on Windows; nothing else is touched.
    std::thread([overlapped, error, bytes] {
      zw::devices::completeRequest(overlapped, error, bytes);
    }).detach();
  } catch (const std::system_error&) {
    return error;  // no thread to pend on: the request completes at once
  }
  return ERROR_IO_PENDING;
}

}  // namespace zw::sim::ks
