// Top-level windows (user32), as far as the package uses them: a program owns a titled window
// that other processes find with FindWindowA. On the simulated machine each window is a file below
// the machine root ("windows/", docs/machine.md) holding its owner's process id, class and title,
// so that windows are seen across processes; a window whose process has ended is gone.
// There is no message loop and nothing is drawn: window classes are not registered, any class
// name is taken as given, and only top-level windows (no parent) exist. ShowWindow is recorded in
// the machine's "windows" log (function, title, show command).
#pragma once

#include "zw/base.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif

#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_VISIBLE 0x10000000L
#define CW_USEDEFAULT ((int)0x80000000)

// Creates a top-level window owned by the calling process; WS_VISIBLE in style shows it at once.
ZW_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                   int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                   LPVOID parameter);
// Destroys a window of the calling process.
ZW_API BOOL WINAPI DestroyWindow(HWND window);
// The first top-level window whose class and title match (null matches any; compared without
// regard to case), or null when there is none.
ZW_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Shows or hides a window; nonzero when it was visible before.
ZW_API BOOL WINAPI ShowWindow(HWND window, int showCommand);
ZW_API BOOL WINAPI IsWindow(HWND window);
ZW_API BOOL WINAPI IsWindowVisible(HWND window);
