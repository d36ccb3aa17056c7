#include "system_program.h"

#include <string>

#include "platform/win32.h"
#include "zwsim/machine.h"

namespace sim {

int finish(std::string_view program, int exitCode) {
  std::string line(program);
  line += '\t';
  line += GetCommandLineA();
  line += '\t';
  line += std::to_string(exitCode);
  zw::machine::appendLog("system-programs", line);
  return exitCode;
}

}  // namespace sim
