// OutputDebugStringA: the machine's debug log takes the place of an attached debugger.
#include <string_view>

#include "platform/win32.h"
#include "zwsim/machine.h"

ZW_API void WINAPI OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::string_view line(text);
  // Callers end their messages with a newline; the log adds its own.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  zw::machine::appendLog("debug", line);
}
