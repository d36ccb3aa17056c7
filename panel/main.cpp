// ZelvoAudioACPLUI.exe, the control panel of the Zelvo Audio drivers.
//
//   ZelvoAudioACPLUI.exe              shows the panel (as the drivers start it)
//   ZelvoAudioACPLUI.exe /autostart   starts hidden with a notification-area icon (as the logon
//                                     autostart starts it) and opens when a driver asks for it
//
// One instance per session: a second start brings the running panel to the front and ends; a
// second /autostart just ends.
#include <cwchar>

#include "panel/panel_window.h"

namespace {

constexpr const char* instanceMutexName = "Local\\ZelvoAudioACPLUI";
constexpr DWORD findWindowAttempts = 50;  // the first instance may still be creating its window
constexpr DWORD findWindowPauseMs = 100;

enum class StartMode { shown, autostart, invalid };

StartMode startMode() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return StartMode::shown;
  StartMode mode = StartMode::shown;
  for (int i = 1; i < count; ++i)
    mode = _wcsicmp(arguments[i], L"/autostart") == 0 && mode == StartMode::shown ? StartMode::autostart
                                                                                  : StartMode::invalid;
  (void)LocalFree(arguments);  // nothing to do about a failed free
  return mode;
}

// A named mutex held for the program's lifetime marks the running instance.
class InstanceMarker {
 public:
  InstanceMarker()
      : mutex(CreateMutexA(nullptr, FALSE, instanceMutexName)),
        first(GetLastError() != ERROR_ALREADY_EXISTS) {}
  InstanceMarker(const InstanceMarker&) = delete;
  InstanceMarker& operator=(const InstanceMarker&) = delete;
  ~InstanceMarker() {
    if (mutex != nullptr) (void)CloseHandle(mutex);
  }
  bool isFirst() const { return mutex == nullptr || first; }

 private:
  HANDLE mutex;
  bool first;
};

// Asks the running panel to come to the front; it may take the foreground from this process.
int raiseRunningPanel() {
  for (DWORD attempt = 0; attempt < findWindowAttempts; ++attempt) {
    if (HWND window = FindWindowA(nullptr, zelvo::panel::panelWindowTitle)) {
      DWORD process = 0;
      (void)GetWindowThreadProcessId(window, &process);
      (void)AllowSetForegroundWindow(process);  // without it the panel only flashes in the taskbar
      return PostMessageA(window, zelvo::panel::bringToFrontMessage(), 0, 0) ? 0 : 2;
    }
    Sleep(findWindowPauseMs);
  }
  return 2;
}

int runPanel(HINSTANCE instance, bool autostart) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  (void)InitCommonControlsEx(&controls);  // the classes the dialog uses exist without it, unthemed
  zelvo::panel::PanelWindow panel(autostart);
  if (!panel.create(instance)) return 2;
  // The title is what drivers and other programs find the panel by, so a shown panel gets it once it
  // is on screen; the autostart panel has it while hidden, where the show-panel request opens it.
  if (!autostart) zelvo::panel::bringPanelToFront(panel.handle());
  (void)SetWindowTextA(panel.handle(), zelvo::panel::panelWindowTitle);  // a failure leaves no title to find
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(panel.handle(), &message)) continue;
    (void)TranslateMessage(&message);
    (void)DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const StartMode mode = startMode();
  if (mode == StartMode::invalid) {
    // Not titled as the panel: the drivers would take the message box for a running panel.
    (void)MessageBoxA(nullptr, "Usage: ZelvoAudioACPLUI.exe [/autostart]", "Zelvo Audio control panel",
                      MB_OK | MB_ICONERROR);
    return 1;
  }
  const InstanceMarker marker;
  if (!marker.isFirst()) return mode == StartMode::autostart ? 0 : raiseRunningPanel();
  return runPanel(instance, mode == StartMode::autostart);
}
