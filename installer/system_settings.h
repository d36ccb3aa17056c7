// The device-installation signing policy and the control panel's autostart entry.
#pragma once

#include "platform/win32.h"

namespace installer {

// "AllSigningEqual" = 1 under the device-installation policy key, created below the existing
// "SOFTWARE\Policies\Microsoft\Windows".
HRESULT setAllSigningEqual();
// "AllSigningEqual" = 0 where the policy key exists; the value stays.
HRESULT clearAllSigningEqual();

// The autostart value under "...\CurrentVersion\Run": the command "<program path>" /autostart
// as REG_SZ, the path quoted. E_FAIL, writing nothing, when the command would not fit in 259
// characters or the path holds a double quote.
HRESULT setAutoRunEntry(const char* valueName, const char* programPath);
// Deletes the autostart value; S_OK also when there was none.
HRESULT removeAutoRunEntry(const char* valueName);

}  // namespace installer
