// An open registry key of the installer, closed when it goes out of scope.
#pragma once

#include "platform/win32.h"

namespace installer {

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { close(); }

  // Opens an existing key with full access.
  bool open(HKEY parent, const char* subKey);
  // Creates or opens a non-volatile key with full access.
  bool create(HKEY parent, const char* subKey);
  void close();

  // Reads a value of any type into a 260-byte buffer and terminates it; false (buffer emptied)
  // when the value is missing or does not fit with its terminator.
  bool readString(const char* valueName, char (&value)[MAX_PATH]) const;

  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Terminates a string of size bytes read from the registry into a 260-byte buffer; false (buffer
// emptied) when it fills the buffer without a terminator, so that 259 characters is the limit.
bool terminateStoredString(char (&value)[MAX_PATH], DWORD size);

}  // namespace installer
