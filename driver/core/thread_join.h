// Ending the driver's threads: each thread is told to end through an event, then joined by polling
// its exit code, as the driver does for every thread it owns.
#pragma once

#include "platform/win32.h"

// True for a handle that refers to an object (neither null nor the invalid handle value).
inline bool isOpenHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Closes an open handle and clears it.
inline void closeAndClear(HANDLE& handle) {
  if (isOpenHandle(handle)) (void)CloseHandle(handle);  // nothing to do about a failed close
  handle = nullptr;
}

// Waits until the thread no longer reports STILL_ACTIVE (or its exit code cannot be read), then
// closes its handle. The caller has already told the thread to end.
inline void joinThread(HANDLE& thread) {
  if (!isOpenHandle(thread)) return;
  DWORD exitCode = STILL_ACTIVE;
  while (GetExitCodeThread(thread, &exitCode) && exitCode == STILL_ACTIVE) Sleep(0);
  closeAndClear(thread);
}
