// The module of a driver library: its instance handle, its private heap, and the counts that
// DllCanUnloadNow reports. Factories and driver objects are allocated from the module heap and
// counted while they live.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace module {

// The library's own handle, kept from process attach; registration takes its file path from it.
HINSTANCE instance();

// Zero-filled memory from the module heap, or null when the heap is exhausted or missing.
void* allocateZeroed(std::size_t bytes);
// Returns memory from allocateZeroed to the module heap.
void release(void* memory);

// Live factories and driver objects (interlocked).
void objectCreated();
void objectDestroyed();
LONG objectCount();

// The balance of LockServer(TRUE) over LockServer(FALSE) (interlocked).
void lockServer(BOOL lock);

}  // namespace module
