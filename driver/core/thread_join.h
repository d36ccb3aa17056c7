// Ending the driver's threads: each thread is told to end through an event, then joined by waiting
// on its handle, as the driver does for every thread it owns.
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

// Waits, without using the processor, until the thread has ended, then closes its handle. The caller
// has already told the thread to end. Should the wait itself fail, the thread's exit code is polled
// once a millisecond instead, so the handle is never closed under a running thread.
inline void joinThread(HANDLE& thread) {
  if (!isOpenHandle(thread)) return;
  if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) {
    DWORD exitCode = STILL_ACTIVE;
    while (GetExitCodeThread(thread, &exitCode) && exitCode == STILL_ACTIVE) Sleep(1);
  }
  closeAndClear(thread);
}
