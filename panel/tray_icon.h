// The autostart instance's notification-area icon: a click opens the panel, its menu offers
// "Open" and "Exit". Added again when the taskbar is re-created (Explorer restarted).
#pragma once

#include "platform/win32.h"

namespace zelvo::panel {

inline constexpr UINT trayIconMessage = WM_APP + 1;

class TrayIcon {
 public:
  TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon() { remove(); }

  // Shows the icon; its events reach owner as trayIconMessage (lParam: the mouse message).
  void add(HWND owner);
  void remove();
  bool shown() const { return owner != nullptr; }

  // The message Explorer broadcasts when it has re-created the taskbar.
  static UINT taskbarCreatedMessage();

 private:
  HWND owner = nullptr;
};

// The icon's menu at the cursor; the chosen command (IDOK open, IDCANCEL exit) or 0.
UINT trayMenuChoice(HWND owner);

}  // namespace zelvo::panel
