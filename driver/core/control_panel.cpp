// controlPanel: raises the control panel application through the status block when its window is
// open, and otherwise starts it from the folder stored in the settings key's "ASIOCPL" value.
// A stored value that is not a terminated string, a folder that is not absolute, or one too long for
// the program's file name to fit in MAX_PATH, starts nothing: the path is never built past the buffer
// and the program is never looked for along the search path.
#include <cstring>

#include "driver/core/asio_sample.h"
#include "driver/core/registry_names.h"

namespace {

constexpr const char* controlPanelWindowTitle = "Zelvo Audio Audio Control Panel";
constexpr const char* controlPanelProgram = "ZelvoAudioACPLUI.exe";

bool isWindowHandle(HWND window) {
  return window != nullptr && window != reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
}

HWND findControlPanelWindow() {
  return FindWindowA(nullptr, controlPanelWindowTitle);
}

// A fully qualified folder: a drive letter, a colon and a separator, or a UNC path. Anything else (an
// empty, relative or unexpanded value) would let the search path pick the program.
bool isAbsoluteFolder(const char* folder) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const char drive = folder[0];
  if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && folder[1] == ':' &&
      separator(folder[2]))
    return true;
  return separator(folder[0]) && separator(folder[1]) && folder[2] != '\0' && !separator(folder[2]);
}

// Builds folder + program name in path from the first size bytes of the queried value; false when
// the value holds no terminator, names no absolute folder, or the joined path does not fit with its
// terminator.
bool buildProgramPath(char (&path)[MAX_PATH], DWORD size) {
  const std::size_t valueSize = size < MAX_PATH ? size : MAX_PATH;
  const std::size_t folderLength = strnlen(path, valueSize);
  if (folderLength >= valueSize || !isAbsoluteFolder(path)) return false;
  const std::size_t nameLength = std::strlen(controlPanelProgram);
  if (folderLength + nameLength >= MAX_PATH) return false;
  std::memcpy(path + folderLength, controlPanelProgram, nameLength + 1);
  return true;
}

}  // namespace

ASIOError ASIOMETHODCALLTYPE CAsioSample::controlPanel() {
  // The request to a running control panel: the change flag, then the show-panel request.
  auto requestControlPanelShow = [this] {
    if (!isBlockValid()) return;
    setChangeFlag(*statusBlock);
    blockStore(statusBlock->showPanelRequest, 1);
  };
  if (isWindowHandle(findControlPanelWindow())) {
    requestControlPanelShow();
    return ASE_OK;
  }
  HKEY asioKey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, asioListKeyName, 0, KEY_ALL_ACCESS, &asioKey) != ERROR_SUCCESS)
    return ASE_OK;
  HKEY driverKey = nullptr;
  if (RegOpenKeyExA(asioKey, asioDriverName, 0, KEY_ALL_ACCESS, &driverKey) != ERROR_SUCCESS) {
    (void)RegCloseKey(asioKey);  // nothing to do about a failed close
    return ASE_OK;
  }
  char path[MAX_PATH] = {};
  DWORD size = sizeof(path);
  if (RegQueryValueExA(driverKey, "ASIOCPL", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
          ERROR_SUCCESS &&
      buildProgramPath(path, size)) {
    // A program that cannot be started leaves the host nothing to act on: controlPanel reports ASE_OK.
    (void)ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
    if (isWindowHandle(findControlPanelWindow())) requestControlPanelShow();
  }
  (void)RegCloseKey(driverKey);  // nothing to do about a failed close
  (void)RegCloseKey(asioKey);
  return ASE_OK;
}
