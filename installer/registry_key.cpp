#include "installer/registry_key.h"

#include <cstring>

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
  return terminateStoredString(value, size);
}

bool terminateStoredString(char (&value)[MAX_PATH], DWORD size) {
  // The stored bytes need not end with a zero: a shorter string ends at the data's end. Data that
  // fills the buffer without a zero is one character too long, and is not cut to fit.
  if (size < sizeof(value)) {
    value[size] = '\0';
    return true;
  }
  if (std::memchr(value, '\0', sizeof(value))) return true;
  value[0] = '\0';
  return false;
}

}  // namespace installer
