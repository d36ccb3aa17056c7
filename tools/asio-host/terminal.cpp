// The C runtime's isatty serves both targets (glibc and the Windows runtime of mingw-w64), so the
// tool needs no console functions of the platform for this one question.
#include "tools/asio-host/terminal.h"

#include <unistd.h>

#include <cstdio>

namespace zelvo::tools {

bool standardOutputIsTerminal() {
  return isatty(fileno(stdout)) != 0;
}

}  // namespace zelvo::tools
