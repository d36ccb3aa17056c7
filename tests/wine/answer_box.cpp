// answer-box TITLE BUTTON [SECONDS]: the user of a wine check. Waits up to SECONDS (default 90) for
// a message box titled TITLE and presses its button BUTTON (a dialog item ID: 6 Yes, 7 No).
// Exit status 0 when pressed, 2 when the box has no such button, 3 when no box appeared, 1 for a
// wrong command line.
#include <cstdio>
#include <cstdlib>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: answer-box TITLE BUTTON [SECONDS]\n");
    return 1;
  }
  const int button = std::atoi(argv[2]);
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 90;
  for (int waited = 0; waited < seconds * 10; ++waited) {
    // "#32770" is the window class of every dialog box, message boxes included.
    if (const HWND box = FindWindowA("#32770", argv[1])) {
      const HWND item = GetDlgItem(box, button);
      if (!item) return 2;
      if (!PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(item)))
        return 2;
      return 0;
    }
    Sleep(100);
  }
  return 3;
}
