#include "tests/control_panel/control_panel_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zwsim/machine.h"

namespace zelvo::test {

std::string controlPanelFolder() {
  return zw::machine::windowsPath(std::filesystem::path(ZELVO_CONTROL_PANEL).parent_path()) + "\\";
}

void setControlPanelFolder(const std::string& folder) {
  setSettingBytes("ASIOCPL", REG_SZ, folder.c_str(), static_cast<DWORD>(folder.size() + 1));
}

Process::Process(const std::string& parameters) {
  const std::string program = zw::machine::windowsPath(ZELVO_CONTROL_PANEL);
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExA(&info)) handle = info.hProcess;
}

Process::~Process() {
  if (handle != nullptr) (void)CloseHandle(handle);
}

DWORD Process::exitCode() const {
  if (handle == nullptr || WaitForSingleObject(handle, 10000) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  return GetExitCodeProcess(handle, &code) ? code : STILL_ACTIVE;
}

DWORD runControlPanel(const std::string& parameters) {
  const Process process(parameters);
  EXPECT_TRUE(process.started()) << parameters;
  return process.exitCode();
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<std::string> logLines(const char* log) {
  std::ifstream file(zw::machine::logPath(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::size_t countLines(const char* log, const std::string& line) {
  std::size_t count = 0;
  for (const std::string& each : logLines(log)) count += each == line;
  return count;
}

std::vector<std::string> panelStarts() {
  std::vector<std::string> starts;
  for (const std::string& line : logLines("programs"))
    if (line.starts_with("ShellExecuteA\t") && line.find("ZelvoAudioACPLUI.exe\t") != std::string::npos)
      starts.push_back(line);
  return starts;
}

void ControlPanelTest::TearDown() {
  EXPECT_EQ(runControlPanel("--exit"), 0u) << "the stand-in did not end";
}

}  // namespace zelvo::test
