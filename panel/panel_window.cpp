#include "panel/panel_window.h"

#include <optional>
#include <string>
#include <vector>

#include "panel/block_snapshot.h"
#include "panel/panel_choices.h"
#include "panel/panel_ids.h"
#include "panel/panel_status.h"
#include "panel/tray_icon.h"

namespace zelvo::panel {

// A settings list as the panel last filled it.
struct ChoiceList {
  std::vector<DWORD> items;              // the values in the list, in its order
  std::optional<DWORD> selectedSetting;  // the block's setting the list was last set to show
};

// What one window keeps between timer ticks.
struct PanelState {
  bool autostart = false;
  StatusBlockLink block;
  TrayIcon tray;
  ChoiceList periods;  // the buffer period list
  ChoiceList depths;   // the bit depth list
};

namespace {

constexpr UINT_PTR refreshTimer = 1;
constexpr UINT refreshMilliseconds = 100;

PanelState* stateOf(HWND window) {
  return reinterpret_cast<PanelState*>(GetWindowLongPtrA(window, DWLP_USER));
}

// Sets a control's text only when it differs, so that nothing flickers and screen readers hear
// only real changes.
void setText(HWND window, int id, const std::string& text) {
  HWND control = GetDlgItem(window, id);
  char current[512] = {};  // longer than any text of the panel, the 256-byte device name included
  (void)GetWindowTextA(control, current, sizeof(current));
  if (text != current) (void)SetWindowTextA(control, text.c_str());
}

// Refills a list when its values changed and selects the setting (no selection when the setting
// is not among them). The selection is put back only when the values or the setting changed since
// the last time, so a refresh never undoes a selection the user is making. A list the user has open
// is left alone until it closes.
void fillList(HWND window, int id, ChoiceList& choices, const std::vector<DWORD>& values, DWORD setting,
              std::string (*label)(DWORD)) {
  HWND list = GetDlgItem(window, id);
  if (SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0) != 0) return;
  std::vector<DWORD>& items = choices.items;
  if (items != values) {
    choices.selectedSetting.reset();
    (void)SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (DWORD value : values) {
      const LRESULT index =
          SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label(value).c_str()));
      if (index >= 0) (void)SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
    }
    items = values;
  }
  if (choices.selectedSetting != setting) {
    LRESULT selection = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == setting) selection = static_cast<LRESULT>(i);
    if (SendMessageA(list, CB_GETCURSEL, 0, 0) != selection)
      (void)SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    choices.selectedSetting = setting;
  }
  (void)EnableWindow(list, !values.empty());
}

std::string depthLabel(DWORD bits) {
  return std::to_string(bits) + "-bit";
}

void refresh(HWND window, PanelState& state) {
  SharedStatusBlock* block = state.block.get();
  if (block != nullptr && takeShowPanelRequest(*block)) bringPanelToFront(window);
  const SharedStatusBlock copy = block != nullptr ? readBlock(*block) : SharedStatusBlock{};
  const PanelStatus status = describeBlock(block != nullptr ? &copy : nullptr);
  setText(window, IDC_DEVICE, status.device);
  setText(window, IDC_DRIVER_STATE, status.driverState);
  setText(window, IDC_SAMPLE_RATE, status.sampleRate);
  setText(window, IDC_STREAM_FORMAT, status.streamFormat);
  setText(window, IDC_BUFFER, status.buffer);
  setText(window, IDC_BIT_DEPTH_IN_USE, status.bitDepthInUse);
  setText(window, IDC_SAMPLE_RATES, status.sampleRates);
  setText(window, IDC_NATIVE_DSD, status.nativeDsd);
  setText(window, IDC_BIT_DEPTHS, status.bitDepths);
  setText(window, IDC_BUFFER_SAMPLES, status.bufferSamples);
  const std::vector<DWORD> none;
  fillList(window, IDC_BUFFER_PERIOD, state.periods,
           status.blockPresent ? bufferPeriodChoices(status.bufferPeriodSetting) : none,
           status.bufferPeriodSetting, periodText);
  fillList(window, IDC_BIT_DEPTH, state.depths,
           status.blockPresent ? bitDepthChoices(status.supportedBitDepthMask) : none, status.bitDepthSetting,
           depthLabel);
  (void)EnableWindow(GetDlgItem(window, IDC_RESET), status.streamExists);
}

// The value of the list's selected item; false when nothing is selected.
bool selectedValue(HWND window, int id, const std::vector<DWORD>& items, DWORD& value) {
  const LRESULT index = SendMessageA(GetDlgItem(window, id), CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
  value = items[static_cast<std::size_t>(index)];
  return true;
}

// A person chose in a list or pressed the reset button: the block gets the value, if it is one the
// driver honours now; the refresh that follows selects what the block then holds.
void handleChoice(HWND window, PanelState& state, int id) {
  SharedStatusBlock* block = state.block.get();
  DWORD value = 0;
  if (block != nullptr) {
    if (id == IDC_BUFFER_PERIOD && selectedValue(window, id, state.periods.items, value))
      (void)writeBufferPeriodSetting(*block, value);  // refused values show as the block's own
    else if (id == IDC_BIT_DEPTH && selectedValue(window, id, state.depths.items, value))
      (void)writeBitDepthSetting(*block, value);
    else if (id == IDC_RESET)
      (void)writeResetRequest(*block);
  }
  state.periods.selectedSetting.reset();
  state.depths.selectedSetting.reset();
  refresh(window, state);
}

// Close, Escape or the window's close box: the autostart instance hides behind its icon.
void closePanel(HWND window, PanelState& state) {
  if (state.autostart && state.tray.shown())
    (void)ShowWindow(window, SW_HIDE);
  else
    (void)DestroyWindow(window);
}

void onTrayIcon(HWND window, PanelState& state, LPARAM event) {
  switch (LOWORD(event)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      bringPanelToFront(window);
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      const UINT choice = trayMenuChoice(window);
      if (choice == IDOK) bringPanelToFront(window);
      if (choice == IDCANCEL) (void)DestroyWindow(window);
      break;
    }
    default:
      break;
  }
}

// An exit request ends the program whatever its start mode.
bool endOnExitRequest(HWND window, UINT message) {
  if (message != exitRequestMessage()) return false;
  (void)DestroyWindow(window);
  return true;
}

INT_PTR CALLBACK panelDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PanelState* state = stateOf(window);
  if (message == WM_INITDIALOG) {
    state = reinterpret_cast<PanelState*>(lParam);
    (void)SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    if (state->autostart) state->tray.add(window);
    refresh(window, *state);
    (void)SetTimer(window, refreshTimer, refreshMilliseconds, nullptr);
    return TRUE;
  }
  if (state == nullptr) return FALSE;
  if (endOnExitRequest(window, message)) return TRUE;
  if (message == bringToFrontMessage()) {
    bringPanelToFront(window);
    return TRUE;
  }
  if (message == TrayIcon::taskbarCreatedMessage() && state->autostart) {
    state->tray.add(window);
    return TRUE;
  }
  switch (message) {
    case WM_TIMER:
      if (wParam == refreshTimer) refresh(window, *state);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDCANCEL) closePanel(window, *state);
      if ((id == IDC_BUFFER_PERIOD || id == IDC_BIT_DEPTH) && code == CBN_SELCHANGE)
        handleChoice(window, *state, id);
      if (id == IDC_RESET && code == BN_CLICKED) handleChoice(window, *state, id);
      return TRUE;
    }
    case trayIconMessage:
      onTrayIcon(window, *state, lParam);
      return TRUE;
    case WM_DESTROY:
      (void)KillTimer(window, refreshTimer);
      state->tray.remove();
      (void)SetWindowLongPtrA(window, DWLP_USER, 0);
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

UINT bringToFrontMessage() {
  static const UINT message = RegisterWindowMessageA("ZelvoAudioACPLUI.BringToFront");
  return message;
}

UINT exitRequestMessage() {
  static const UINT message = RegisterWindowMessageA("ZelvoAudioACPLUI.Exit");
  return message;
}

PanelWindow::PanelWindow(bool autostart) : state(std::make_unique<PanelState>()) {
  state->autostart = autostart;
}

PanelWindow::~PanelWindow() {
  if (window != nullptr && IsWindow(window)) (void)DestroyWindow(window);
}

bool PanelWindow::create(HINSTANCE instance) {
  window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PANEL), nullptr, panelDialogProc,
                              reinterpret_cast<LPARAM>(state.get()));
  return window != nullptr;
}

void bringPanelToFront(HWND window) {
  (void)ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  (void)SetForegroundWindow(window);  // refused when another program holds the foreground
}

}  // namespace zelvo::panel
