#include "panel/tray_icon.h"

#include <cstring>

namespace zelvo::panel {
namespace {

constexpr UINT iconId = 1;

NOTIFYICONDATAA iconData(HWND owner) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = iconId;
  return data;
}

}  // namespace

void TrayIcon::add(HWND window) {
  remove();
  NOTIFYICONDATAA data = iconData(window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = trayIconMessage;
  data.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  std::strncpy(data.szTip, "Zelvo Audio control panel", sizeof(data.szTip) - 1);
  // Without a notification area the panel still opens on the drivers' request.
  if (Shell_NotifyIconA(NIM_ADD, &data)) owner = window;
}

void TrayIcon::remove() {
  if (owner == nullptr) return;
  NOTIFYICONDATAA data = iconData(owner);
  (void)Shell_NotifyIconA(NIM_DELETE, &data);  // an icon already gone needs nothing more
  owner = nullptr;
}

UINT TrayIcon::taskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageA("TaskbarCreated");
  return message;
}

UINT trayMenuChoice(HWND owner) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return 0;
  (void)AppendMenuA(menu, MF_STRING, IDOK, "&Open");
  (void)AppendMenuA(menu, MF_STRING, IDCANCEL, "E&xit");
  (void)SetMenuDefaultItem(menu, IDOK, FALSE);
  POINT cursor{};
  (void)GetCursorPos(&cursor);
  // The owner must be in front, or the menu does not close when the user clicks elsewhere.
  (void)SetForegroundWindow(owner);
  const UINT choice = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                       cursor.x, cursor.y, 0, owner, nullptr));
  (void)DestroyMenu(menu);
  return choice;
}

}  // namespace zelvo::panel
