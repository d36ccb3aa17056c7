// The device-installation signing policy and the control panel's autostart entry.
#pragma once

#include "platform/win32.h"

namespace installer {

// "AllSigningEqual" = 1 under the device-installation policy key, created below the existing
// "SOFTWARE\Policies\Microsoft\Windows".
HRESULT setAllSigningEqual();
// "AllSigningEqual" = 0 where the policy key exists; the value stays.
HRESULT clearAllSigningEqual();

// The autostart value under "...\CurrentVersion\Run": the program path as REG_SZ, without quotes.
HRESULT setAutoRunEntry(const char* valueName, const char* programPath);
HRESULT removeAutoRunEntry(const char* valueName);

}  // namespace installer
