// Requests that a kernel-streaming object completes after the call has returned, as a class driver
// that marks them pending does.
#pragma once

#include "platform/win32.h"

namespace zw::sim::ks {

// The answer of a request that has done its work with result error and bytes: for an overlapped
// request ERROR_IO_PENDING, its OVERLAPPED completed from another thread; otherwise error itself.
DWORD completeAfterReturn(DWORD error, DWORD bytes);

}  // namespace zw::sim::ks
