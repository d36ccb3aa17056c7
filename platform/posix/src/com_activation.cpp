// In-process activation: CoGetClassObject and CoCreateInstance over the built-in classes and the
// registry's InprocServer32 libraries, and unloading those libraries again.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "com_internal.h"
#include "zw/files.h"
#include "zw/registry.h"
#include "zwsim/provider.h"

namespace {

// Libraries loaded for COM, each holding one LoadLibraryA reference. The lock is held while a
// library hands out a class object, so an unload cannot slip between the load and its use.
std::recursive_mutex& librariesLock() {
  static std::recursive_mutex lock;
  return lock;
}

// An export of a library as the function type it has.
template <typename Function>
Function exportOf(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

std::vector<HMODULE>& comLibraries() {
  static std::vector<HMODULE> list;
  return list;
}

// The default value of HKCR\CLSID\{clsid}\InprocServer32 with environment strings expanded,
// or empty when the class is not registered.
std::string inprocServerPath(REFCLSID clsid) {
  OLECHAR wide[39];
  StringFromGUID2(clsid, wide, 39);
  std::string keyName = "CLSID\\";
  for (OLECHAR c : std::u16string_view(wide)) keyName += static_cast<char>(c);
  keyName += "\\InprocServer32";

  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string value(MAX_PATH, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(value.size());
  LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
  if (status == ERROR_MORE_DATA) {
    value.resize(size);
    status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value.resize(std::min<std::size_t>(size, value.size()));
  value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
  if (type == REG_SZ) return value;

  const DWORD needed = ExpandEnvironmentStringsA(value.c_str(), nullptr, 0);
  std::string expanded(needed, '\0');
  if (needed == 0 || ExpandEnvironmentStringsA(value.c_str(), expanded.data(), needed) == 0) return {};
  expanded.resize(expanded.find('\0'));
  return expanded;
}

// The class object from a registered in-process server.
HRESULT registeredClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  const std::string path = inprocServerPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  std::lock_guard lock(librariesLock());
  const HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return HRESULT_FROM_WIN32(GetLastError());
  auto& libraries = comLibraries();
  if (std::find(libraries.begin(), libraries.end(), library) != libraries.end()) {
    FreeLibrary(library);  // already held once
  } else {
    libraries.push_back(library);
  }
  auto getClassObject = exportOf<LPFNGETCLASSOBJECT>(library, "DllGetClassObject");
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, object);
}

HRESULT builtinClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  IClassFactory* factory = zw::com::builtinClassFactory(clsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  const HRESULT result = factory->QueryInterface(riid, object);
  factory->Release();
  return result;
}

}  // namespace

namespace zw::com {

void freeUnusedLibraries() {
  std::lock_guard lock(librariesLock());
  std::erase_if(comLibraries(), [](HMODULE library) {
    auto canUnloadNow = exportOf<LPFNCANUNLOADNOW>(library, "DllCanUnloadNow");
    if (!canUnloadNow || canUnloadNow() != S_OK) return false;
    FreeLibrary(library);
    return true;
  });
}

}  // namespace zw::com

ZW_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid,
                                       LPVOID* object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (!zw::com::usableOnThisThread()) return CO_E_NOTINITIALIZED;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  // Built-in classes first; a class the registry does not know either may belong to a device
  // whose library is not loaded yet.
  HRESULT result = builtinClassObject(clsid, riid, object);
  if (result != REGDB_E_CLASSNOTREG) return result;
  result = registeredClassObject(clsid, riid, object);
  if (result != REGDB_E_CLASSNOTREG || !zw::provider::loadDevices()) return result;
  return builtinClassObject(clsid, riid, object);
}

ZW_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                       LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT result =
      CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
  if (FAILED(result)) return result;
  const HRESULT created = factory->CreateInstance(outer, riid, object);
  factory->Release();
  return created;
}

ZW_API void WINAPI CoFreeUnusedLibraries() {
  zw::com::freeUnusedLibraries();
}
