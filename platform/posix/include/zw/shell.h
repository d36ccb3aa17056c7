// Shell execution (shell32), as Windows declares it. On the simulated machine a start is logged to
// the machine's "programs" log, one line per call with tab-separated fields:
//   function, verb, file, parameters, directory, show command, result
// (null strings as empty, each string exactly as passed; the result is 0 for a started program,
// else the Win32 error). Programs run through CreateProcessA. A file without a folder is looked for in the
// folders of the machine's "Path" variable and then among the machine's own system programs
// (docs/machine.md).
#pragma once

#include "zw/base.h"

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// ShellExecuteA results at or below 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_NOASYNC 0x00000100

typedef struct _SHELLEXECUTEINFOA {
  DWORD cbSize;  // set by the caller to sizeof(SHELLEXECUTEINFOA)
  ULONG fMask;   // SEE_MASK_*
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: above 32 on success, SE_ERR_* otherwise
  void* lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;  // out with SEE_MASK_NOCLOSEPROCESS: the started process, closed by the caller
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;
static_assert(sizeof(void*) != 8 || sizeof(SHELLEXECUTEINFOA) == 112);

// Runs a program with the verbs "open" and "runas" (and no verb, meaning "open"); elevation is
// granted on the rig. Files that are no program, and other verbs, have no association here.
ZW_API HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                      LPCSTR directory, INT showCommand);
ZW_API BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info);
