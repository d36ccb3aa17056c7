#include "tests/wine/panel_controls.h"

#include <cstring>

#include "panel/panel_window.h"

namespace zelvo::paneltest {
namespace {

constexpr DWORD pollMs = 20;
constexpr UINT messageTimeoutMs = 5000;  // a hung panel fails the read instead of the test run

BOOL CALLBACK collectPanel(HWND window, LPARAM found) {
  char title[64] = {};
  if (GetWindowTextA(window, title, sizeof(title)) > 0 && std::strcmp(title, panel::panelWindowTitle) == 0)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// Texts travel as UTF-16, as screen readers ask for them (wine hands a cross-process CB_GETLBTEXT to
// an ANSI caller in UTF-16 as well).
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, messageTimeoutMs, &result))
    return -1;
  return static_cast<LRESULT>(result);
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length,
                              nullptr, nullptr);
  return result;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// A text of at most length characters that a message copies into its buffer.
std::string fetchText(HWND window, UINT message, WPARAM wParam, LRESULT length) {
  if (length < 0) return "(no answer)";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = send(window, message, message == WM_GETTEXT ? text.size() : wParam,
                              reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return narrow(text);
}

}  // namespace

std::vector<HWND> panelWindows() {
  std::vector<HWND> found;
  (void)EnumWindows(collectPanel, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND findPanel() {
  const std::vector<HWND> found = panelWindows();
  return found.size() == 1 ? found.front() : nullptr;
}

std::string controlText(HWND panel, int id) {
  HWND control = GetDlgItem(panel, id);
  return fetchText(control, WM_GETTEXT, 0, send(control, WM_GETTEXTLENGTH, 0, 0));
}

ListState listState(HWND panel, int id) {
  HWND list = GetDlgItem(panel, id);
  ListState state{{}, static_cast<int>(send(list, CB_GETCURSEL, 0, 0)), IsWindowEnabled(list) != FALSE};
  const LRESULT count = send(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto index = static_cast<WPARAM>(i);
    state.items.push_back(fetchText(list, CB_GETLBTEXT, index, send(list, CB_GETLBTEXTLEN, index, 0)));
  }
  if (state.selected >= static_cast<int>(state.items.size())) state.selected = -1;
  return state;
}

bool chooseItem(HWND panel, int id, const std::string& text) {
  if (!selectItem(panel, id, text)) return false;
  notifySelectionChange(panel, id);
  return true;
}

bool selectItem(HWND panel, int id, const std::string& text) {
  HWND list = GetDlgItem(panel, id);
  const std::wstring wide = widen(text);
  const LRESULT index =
      send(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  return index >= 0 && send(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == index;
}

void notifySelectionChange(HWND panel, int id) {
  (void)send(panel, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
             reinterpret_cast<LPARAM>(GetDlgItem(panel, id)));
}

void forceSelection(HWND panel, int id, int index) {
  (void)send(GetDlgItem(panel, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  notifySelectionChange(panel, id);
}

void clickButton(HWND panel, int id) {
  (void)send(GetDlgItem(panel, id), BM_CLICK, 0, 0);
}

bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(pollMs);
  }
  return true;
}

}  // namespace zelvo::paneltest
