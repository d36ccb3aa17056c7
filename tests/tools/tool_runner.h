// Running a tool of the package as a process on the test's machine and taking what it printed.
#pragma once

#include <cstdio>
#include <string>

namespace zelvo::test {

struct ToolRun {
  int status;          // the exit status, -1 when the tool did not end normally
  std::string output;  // standard output and standard error together
};

// Runs program with the arguments (given as shell words) to its end.
ToolRun runTool(const char* program, const std::string& arguments);

// A tool running while the test reads its output line by line.
class RunningTool {
 public:
  RunningTool(const char* program, const std::string& arguments);
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool();
  // The next line without its line break; false at the end of the output.
  bool readLine(std::string& line);
  // Waits for the end; the exit status.
  int finish();

 private:
  FILE* pipe;
};

}  // namespace zelvo::test
