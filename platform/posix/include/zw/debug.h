// Debugger output: the simulated machine keeps it in its "debug" log.
#pragma once

#include "zw/base.h"

// Appends the text as one line of the machine's debug log (a final "\n" ends the line).
ZW_API void WINAPI OutputDebugStringA(LPCSTR text);
