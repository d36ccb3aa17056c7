#include "installer/device_path.h"

#include <cstring>
#include <memory>
#include <new>

#include "installer/path_buffer.h"
#include "installer/registry_key.h"
#include "installer/text.h"

namespace installer {
namespace {

constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char kDevicePathValue[] = "DevicePath";
constexpr DWORD kSlack = 256;

using TextBuffer = std::unique_ptr<char[]>;

// Opens the key, learns the value's size in bytes and upper-cases the folder into entry; false
// when the key or the value cannot be read.
bool openDevicePath(const char* folder, RegistryKey& key, DWORD& size, PathBuffer& entry) {
  if (!key.open(HKEY_LOCAL_MACHINE, kCurrentVersionKey) || !entry.append(folder)) return false;
  upperCaseInPlace(entry.data());
  size = 0;
  const LONG status = RegQueryValueExA(key.get(), kDevicePathValue, nullptr, nullptr, nullptr, &size);
  return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

bool writeList(const RegistryKey& key, DWORD type, const char* list) {
  return RegSetValueExA(key.get(), kDevicePathValue, 0, type, reinterpret_cast<const BYTE*>(list),
                        static_cast<DWORD>(std::strlen(list) + 1)) == ERROR_SUCCESS;
}

}  // namespace

HRESULT addDevicePath(const char* folder) {
  RegistryKey key;
  DWORD size = 0;
  PathBuffer entry;
  if (!openDevicePath(folder, key, size, entry)) return E_FAIL;

  // entry ";" current value, with room for a terminator the stored value may lack.
  const DWORD capacity = size + static_cast<DWORD>(entry.length()) + kSlack;
  TextBuffer composed(new (std::nothrow) char[capacity]());
  if (!composed) return E_FAIL;
  std::memcpy(composed.get(), entry.c_str(), entry.length());
  composed[entry.length()] = ';';
  char* current = composed.get() + entry.length() + 1;
  DWORD type = REG_NONE;
  DWORD readSize = capacity - static_cast<DWORD>(entry.length()) - 2;
  if (RegQueryValueExA(key.get(), kDevicePathValue, nullptr, &type, reinterpret_cast<BYTE*>(current),
                       &readSize) != ERROR_SUCCESS)
    return E_FAIL;

  const char* list = std::strstr(current, entry.c_str()) ? current : composed.get();
  return writeList(key, type, list) ? S_OK : E_FAIL;
}

HRESULT removeDevicePath(const char* folder) {
  RegistryKey key;
  DWORD size = 0;
  PathBuffer entry;
  if (!openDevicePath(folder, key, size, entry)) return E_FAIL;
  TextBuffer list(new (std::nothrow) char[size + 1]());
  if (!list) return E_FAIL;
  DWORD readSize = size;
  if (RegQueryValueExA(key.get(), kDevicePathValue, nullptr, nullptr, reinterpret_cast<BYTE*>(list.get()),
                       &readSize) != ERROR_SUCCESS)
    return E_FAIL;

  char* found = entry.length() ? std::strstr(list.get(), entry.c_str()) : nullptr;
  if (!found) return S_OK;
  char* following = std::strchr(found + entry.length(), ';');
  if (!following) {
    // The last element: the list ends before it, without the separator in front of it.
    if (found > list.get() && found[-1] == ';') --found;
    *found = '\0';
  } else if (found == list.get()) {
    std::memmove(found, following + 1, std::strlen(following + 1) + 1);
  } else {
    std::memmove(found, following, std::strlen(following) + 1);
  }
  return writeList(key, REG_EXPAND_SZ, list.get()) ? S_OK : E_FAIL;
}

}  // namespace installer
