// What the control panel tests share: starting the stand-in ZelvoAudioACPLUI as a process of the
// machine, waiting for what it does (its window, its "control-panel" log), and the "ASIOCPL" value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace zelvo::test {

constexpr const char* panelWindowTitle = "Zelvo Audio Audio Control Panel";

// The Windows path of the stand-in's folder, with its final separator, as its installation stores it.
std::string controlPanelFolder();
// Writes "ASIOCPL" under the settings key.
void setControlPanelFolder(const std::string& folder);

// A process started through ShellExecuteExA; its handle is closed with the holder.
class Process {
 public:
  explicit Process(const std::string& parameters);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  bool started() const { return handle != nullptr; }
  // Waits up to 10 s for the end; the exit code, or STILL_ACTIVE when it has not ended.
  DWORD exitCode() const;

 private:
  HANDLE handle = nullptr;
};

// Runs the stand-in with these parameters to its end; its exit code.
DWORD runControlPanel(const std::string& parameters);

// Polls condition until it holds or 10 s have passed.
bool eventually(const std::function<bool()>& condition);

// The lines of a machine log (empty when there is none).
std::vector<std::string> logLines(const char* log);
// How many lines of the log are exactly line.
std::size_t countLines(const char* log, const std::string& line);
// The "programs" log lines of ShellExecuteA calls whose file ends in "ZelvoAudioACPLUI.exe".
std::vector<std::string> panelStarts();

// A driver test with the stand-in's end asked for and awaited after each test, so no panel
// outlives its test.
class ControlPanelTest : public DriverTest {
 protected:
  void TearDown() override;
};

}  // namespace zelvo::test
