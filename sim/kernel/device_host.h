// What a test device's user-mode side does with its device (Windows build): finds it by one of its
// interface classes, sends it private requests, and reads its record events (record_events.h)
// until the device or the read fails.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/win32.h"
#include "sim/kernel/record_events.h"

namespace zw::sim::kernel {

// The device path of the first present interface of the class, or empty.
std::string interfacePath(const GUID& category);

// The first present interface of the class opened for overlapped requests, or INVALID_HANDLE_VALUE.
HANDLE openInterface(const GUID& category);

// One request on an overlapped handle, waited for; the Win32 error. bytesReturned (when given)
// receives the size of the output.
DWORD deviceRequest(HANDLE device, DWORD code, const void* input, DWORD inputBytes, void* output = nullptr,
                    DWORD outputBytes = 0, DWORD* bytesReturned = nullptr);

// Keeps several reads of code pending and hands every event to play in the device's order; returns
// a message when a read fails or an event is malformed (it does not return otherwise).
using RecordHandler = std::function<void(const RecordEvent& event, std::span<const uint8_t> payload)>;
std::string readRecords(HANDLE device, DWORD code, const RecordHandler& play);

}  // namespace zw::sim::kernel
