// COM basics: IUnknown, IClassFactory, per-thread initialisation, task memory, GUID strings and
// in-process activation. CoCreateInstance finds a class among the built-in classes of the
// simulated devices first, then through HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" (the
// library's DllGetClassObject). Libraries loaded for COM stay loaded until CoFreeUnusedLibraries
// or the process's last CoUninitialize finds that their DllCanUnloadNow allows it.
#pragma once

#include "zw/base.h"

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  template <typename Q>
  HRESULT STDMETHODCALLTYPE QueryInterface(Q** object) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(object));
  }
};
typedef IUnknown* LPUNKNOWN;
ZW_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
ZW_INTERFACE_ID(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// IDispatch is not declared; its IID only names an interface the package never implements.
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL

// The exports of an in-process server.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

#define CO_E_IIDSTRING static_cast<HRESULT>(0x800401F4)
#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9)
#define SELFREG_E_TYPELIB static_cast<HRESULT>(0x80040200)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201)

// Per-thread initialisation: S_OK the first time, S_FALSE again in the same mode (each success
// is balanced by one CoUninitialize), RPC_E_CHANGED_MODE for the other mode.
ZW_API HRESULT WINAPI CoInitialize(LPVOID reserved);
ZW_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
ZW_API void WINAPI CoUninitialize();

ZW_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
ZW_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
ZW_API void WINAPI CoTaskMemFree(LPVOID block);

// A random (version 4) GUID.
ZW_API HRESULT WINAPI CoCreateGuid(GUID* guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case: returns 39 (the characters with the
// terminator), or 0 when the buffer is shorter.
ZW_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// The same text in task memory (free it with CoTaskMemFree).
ZW_API HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
ZW_API HRESULT WINAPI StringFromIID(REFIID iid, LPOLESTR* text);
// Parses the braced form (either case); CO_E_CLASSSTRING / CO_E_IIDSTRING on anything else.
ZW_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
ZW_API HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);

// In-process activation only (the context must include CLSCTX_INPROC_SERVER). REGDB_E_CLASSNOTREG
// for an unknown class, CO_E_NOTINITIALIZED when neither this thread nor the process's
// multithreaded apartment has initialised COM.
ZW_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid,
                                       LPVOID* object);
ZW_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                       LPVOID* object);
// Unloads the libraries loaded for COM whose DllCanUnloadNow returns S_OK.
ZW_API void WINAPI CoFreeUnusedLibraries();
