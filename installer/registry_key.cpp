#include "installer/registry_key.h"

namespace installer {

bool RegistryKey::open(HKEY parent, const char* subKey) {
  close();
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  key_ = key;
  return true;
}

bool RegistryKey::create(HKEY parent, const char* subKey) {
  close();
  HKEY key = nullptr;
  if (RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  key_ = key;
  return true;
}

void RegistryKey::close() {
  if (key_) (void)RegCloseKey(key_);  // nothing to do about a key that will not close
  key_ = nullptr;
}

bool RegistryKey::readString(const char* valueName, char (&value)[MAX_PATH]) const {
  DWORD size = sizeof(value);
  if (RegQueryValueExA(key_, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
      ERROR_SUCCESS) {
    value[0] = '\0';
    return false;
  }
  // The stored bytes need not end with a zero: the string ends at the data's end at the latest.
  value[size < sizeof(value) ? size : sizeof(value) - 1] = '\0';
  return true;
}

}  // namespace installer
