// The service thread init starts: it waits on the driver object's serviceEvents and ends when event 0
// (exit, set by destruction) is signalled or the wait fails. Nothing sets the other three.
#pragma once

#include "platform/win32.h"

class CAsioSample;

void serviceThreadMain(CAsioSample& driver);

// The thread's entry routine: runs the body when given a driver object, then ends with exit code 0.
DWORD WINAPI serviceThreadEntry(LPVOID driver);
