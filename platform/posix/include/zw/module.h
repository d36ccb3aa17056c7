// Modules: loading shared libraries by Windows path, their exports and their file names.
// An HMODULE is the address the library's image is mapped at (as on Windows), so the value
// LoadLibraryA returns is the same one the library's DllMain receives as its HINSTANCE.
// A library that wants DllMain called exports it unmangled with default visibility:
//   extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#pragma once

#include "zw/base.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Loads a library (reference-counted); DllMain gets DLL_PROCESS_ATTACH on the first load.
// Null and ERROR_MOD_NOT_FOUND when the file does not exist or cannot be loaded,
// ERROR_DLL_INIT_FAILED when DllMain refuses the attach.
ZW_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// Drops one reference; the last one calls DllMain with DLL_PROCESS_DETACH and unloads.
ZW_API BOOL WINAPI FreeLibrary(HMODULE module);
// FreeLibrary, then ExitThread: a thread running a library's code can drop the library's last
// reference without returning into unloaded code (a thread the layer started is unwound out of the
// library's frames first, then the library is freed).
ZW_API __attribute__((noreturn)) void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
// An export of the module itself (never of a library it depends on); ERROR_PROC_NOT_FOUND.
ZW_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded module by file name or full Windows path, without a reference; null = the program.
ZW_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
ZW_API BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module);
// The module's file as a Windows path; null = the program. A short buffer receives the
// truncated, terminated path, the result is size and the last error ERROR_INSUFFICIENT_BUFFER.
ZW_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The layer sends no DLL_THREAD_ATTACH/DETACH notifications, so this only checks the module.
ZW_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
