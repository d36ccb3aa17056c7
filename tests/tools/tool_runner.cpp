#include "tests/tools/tool_runner.h"

#include <sys/wait.h>

#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

FILE* start(const char* program, const std::string& arguments) {
  (void)zw::machine::root();  // makes the test's machine and hands it to children in ZELVO_MACHINE
  const std::string command = std::string("'") + program + "' " + arguments + " 2>&1";
  return popen(command.c_str(), "r");
}

int statusOf(int waited) {
  return waited != -1 && WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
}

}  // namespace

ToolRun runTool(const char* program, const std::string& arguments) {
  RunningTool tool(program, arguments);
  ToolRun run{-1, {}};
  for (std::string line; tool.readLine(line);) run.output += line + "\n";
  run.status = tool.finish();
  return run;
}

RunningTool::RunningTool(const char* program, const std::string& arguments)
    : pipe(start(program, arguments)) {}

RunningTool::~RunningTool() {
  (void)finish();
}

bool RunningTool::readLine(std::string& line) {
  line.clear();
  if (pipe == nullptr) return false;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

int RunningTool::finish() {
  if (pipe == nullptr) return -1;
  const int status = statusOf(pclose(pipe));
  pipe = nullptr;
  return status;
}

}  // namespace zelvo::test
