// The control panel's window as a screen reader or a test sees it from another process: found by
// its title, its controls read with WM_GETTEXT and the combo box messages, driven with the messages
// a person's clicks produce (CBN_SELCHANGE after a new selection, BM_CLICK).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zelvo::paneltest {

// Every top-level window titled as the panel, visible or not.
std::vector<HWND> panelWindows();
// The one panel window, or null when there is none (or more than one).
HWND findPanel();

std::string controlText(HWND panel, int id);

struct ListState {
  std::vector<std::string> items;
  int selected;  // -1 for none
  bool enabled;
  std::string selectedText() const { return selected >= 0 ? items[selected] : std::string(); }
};
ListState listState(HWND panel, int id);

// Selects the item with exactly this text as a person would (the list then notifies its owner);
// false when the list has no such item.
bool chooseItem(HWND panel, int id, const std::string& text);
// The two halves of a person's choice, as the list makes them: the selection, then the notification.
bool selectItem(HWND panel, int id, const std::string& text);
void notifySelectionChange(HWND panel, int id);
// Selects the item at index (-1: none) and notifies the owner, whatever the list holds.
void forceSelection(HWND panel, int id, int index);
void clickButton(HWND panel, int id);

// Checks condition every 20 ms until it holds or timeoutMs have passed; whether it held.
bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs);

}  // namespace zelvo::paneltest
