// What the COM parts of the layer share among themselves.
#pragma once

#include "platform/win32.h"

namespace zw::com {

// True when this thread may use COM: it initialised COM, or it belongs to the process's
// multithreaded apartment implicitly because another thread initialised that apartment.
bool usableOnThisThread();

// Unloads the COM libraries whose DllCanUnloadNow returns S_OK.
void freeUnusedLibraries();

// The class factory of a built-in class, or null when no device registered it.
IClassFactory* builtinClassFactory(REFCLSID clsid);

}  // namespace zw::com
