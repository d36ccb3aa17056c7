// Which threads have joined an MMCSS task, for tests that check a thread's scheduling class. Used by
// tests and sim/, never by product code.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace zw::diag {

// The task the thread with this ID joined last and has not left; empty when none.
ZW_EXPORT std::string mmcssTaskOf(DWORD threadId);
// Task memberships joined and not reverted, over all threads of the process.
ZW_EXPORT std::size_t liveMmcssTaskCount();

}  // namespace zw::diag
