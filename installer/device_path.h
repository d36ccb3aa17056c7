// Windows' driver search path "DevicePath": a ";"-separated list of folders.
#pragma once

#include "platform/win32.h"

namespace installer {

// Puts the folder, upper-cased, at the front of the list unless the list already holds it in that
// case. E_FAIL, writing nothing, when the value is missing.
HRESULT addDevicePath(const char* folder);

// Takes the upper-cased folder out of the list. A folder in the middle leaves an empty element
// (";;") in its place; the only element leaves an empty list. S_OK without a write when absent.
HRESULT removeDevicePath(const char* folder);

}  // namespace installer
