// The control panel's window: a modeless dialog that reads the status block on a timer, shows what
// the driver is doing, and writes the settings a person picks from its lists.
//
// Every 100 ms the timer maps the block if a driver has created it, acts on a show-panel request
// (shows the window, clears the request), and puts the block's values into the controls whose text
// changed. A choice in a list writes its value through block_snapshot.h, which refuses any value
// the driver would not honour. Closing the window ends the program, except for the autostart
// instance, which keeps running behind its notification-area icon until "Exit" is chosen there or
// a setup program sends the exit request.
#pragma once

#include <memory>

#include "platform/win32.h"

namespace zelvo::panel {

inline constexpr const char* panelWindowTitle = "Zelvo Audio Audio Control Panel";

// The message a second start posts to the running panel to have it come to the front.
UINT bringToFrontMessage();

// The message a setup program posts to have the panel end, also the autostart instance behind its
// icon, so that its files can be replaced or removed.
UINT exitRequestMessage();

struct PanelState;

// The window and what it keeps between timer ticks; the window ends the message loop when it is
// destroyed.
class PanelWindow {
 public:
  // autostart: the window gets the notification-area icon and hides when closed.
  explicit PanelWindow(bool autostart);
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
  ~PanelWindow();

  // Creates the window, hidden and untitled; false when it cannot.
  bool create(HINSTANCE instance);
  HWND handle() const { return window; }

 private:
  std::unique_ptr<PanelState> state;
  HWND window = nullptr;
};

// Shows the window, restored if minimised, and gives it the keyboard focus.
void bringPanelToFront(HWND window);

}  // namespace zelvo::panel
