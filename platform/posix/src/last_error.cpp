// The per-thread last error.
#include "platform/win32.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

ZW_API DWORD WINAPI GetLastError() {
  return lastError;
}
ZW_API void WINAPI SetLastError(DWORD error) {
  lastError = error;
}
