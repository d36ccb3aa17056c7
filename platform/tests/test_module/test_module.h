// The conformance tests' own library: a DllMain that records what the loader tells it, and an
// in-process COM server of one class, registered by the tests themselves.
#pragma once

#include "platform/win32.h"

// {E8987D20-29B8-4CBD-8B45-19403E01FE19}: the class the server makes.
DEFINE_GUID(CLSID_ConformanceValue, 0xe8987d20, 0x29b8, 0x4cbd, 0x8b, 0x45, 0x19, 0x40, 0x3e, 0x01, 0xfe,
            0x19);

// The interface of its objects: a value that shows the object came from the server.
struct IConformanceValue : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;
};
// {A90D4ADA-1B0E-4BA3-B85D-92CA97CDD915}
DEFINE_GUID(IID_IConformanceValue, 0xa90d4ada, 0x1b0e, 0x4ba3, 0xb8, 0x5d, 0x92, 0xca, 0x97, 0xcd, 0xd9,
            0x15);
inline constexpr LONG kConformanceValue = 0x5EED;

// The library's test exports (cdecl, so their names are the same on every target).
extern "C" {
// DLL_PROCESS_ATTACH calls seen since the library was loaded.
typedef LONG (*TestAttachCountFunction)();
// The instance DllMain received.
typedef HINSTANCE (*TestInstanceFunction)();
// What GetModuleFileNameA returned inside DllMain for that instance.
typedef const char* (*TestFileNameFunction)();
// The counter DLL_PROCESS_DETACH will increment (memory of the caller, which outlives the library).
typedef void (*TestWatchDetachFunction)(LONG* detaches);
// Starts a thread of the library that drops the library reference `module` with
// FreeLibraryAndExitThread(module, exitCode); returns the handle of the thread, created suspended
// (the caller resumes it once this call has returned into the caller's own code).
typedef HANDLE (*TestStartUnloadingThreadFunction)(HMODULE module, DWORD exitCode);
}
