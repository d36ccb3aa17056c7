// Processes: starting programs of the simulated machine by Windows path, their exit codes and
// the command line. Children run on the same machine (ZELVO_MACHINE is inherited).
#pragma once

#include "zw/base.h"

#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program (applicationName, or else the first token of commandLine, mapped through the
// machine's drives; a missing "x.exe" is also tried as "x"). The child sees commandLine through
// GetCommandLineA and as its argv, split as the Windows C runtime splits it. Both returned
// handles are waitable and signalled when the child ends. The environment block, when given,
// adds its variables to the inherited ones. CREATE_SUSPENDED is refused (ERROR_NOT_SUPPORTED).
ZW_API BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                                  LPSECURITY_ATTRIBUTES processAttributes,
                                  LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                  DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                                  LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the process runs. Exit codes of children are 8 bits wide on the rig.
ZW_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
ZW_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
ZW_API DWORD WINAPI GetProcessId(HANDLE process);
ZW_API __attribute__((noreturn)) void WINAPI ExitProcess(UINT exitCode);
// The command line this process was started with.
ZW_API LPSTR WINAPI GetCommandLineA();
