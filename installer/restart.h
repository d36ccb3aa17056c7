// The restart question at the end of an installation, and the restart itself.
#pragma once

#include "platform/win32.h"

namespace installer {

// Asks whether to restart now; only the answer Yes starts the restart.
void askForRestart();

// Starts a restart of Windows in 60 seconds with the shutdown privilege enabled for the call.
HRESULT restartSystem();

}  // namespace installer
