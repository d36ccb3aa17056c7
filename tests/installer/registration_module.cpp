// A stand-in for the ASIO driver DLL: DllRegisterServer records the DLL's own path under
// HKLM "SOFTWARE\ZelvoInstallerTest\Registered", DllUnregisterServer removes it.
#include <string>

#include "platform/win32.h"

namespace {

HINSTANCE thisModule = nullptr;

constexpr char kRecordKey[] = "SOFTWARE\\ZelvoInstallerTest\\Registered";

std::string modulePath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(thisModule, path, sizeof(path));
  return std::string(path, length < sizeof(path) ? length : 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                                                                      LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) thisModule = instance;
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE DllRegisterServer() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  const DWORD one = 1;
  const LONG status = RegSetValueExA(key, modulePath().c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&one), sizeof(one));
  (void)RegCloseKey(key);  // written or not by now
  return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return E_FAIL;
  const LONG status = RegDeleteValueA(key, modulePath().c_str());
  (void)RegCloseKey(key);  // as above
  return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}
