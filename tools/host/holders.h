// RAII holders for what a host opens: COM on the calling thread, COM interface references and
// registry keys. Their release cannot fail.
#pragma once

#include <utility>

#include "platform/win32.h"

namespace zelvo::host {

// COM initialised on the calling thread (single-threaded apartment, as ASIO hosts use) for the
// holder's lifetime.
class ComApartment {
 public:
  ComApartment() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  HRESULT status() const { return result; }

 private:
  HRESULT result;
};

// One reference to a COM interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer = std::exchange(other.pointer, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return pointer; }
  T* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }
  void** put() {
    reset();
    return reinterpret_cast<void**>(&pointer);
  }
  void reset() {
    if (pointer != nullptr) (void)pointer->Release();
    pointer = nullptr;
  }

 private:
  T* pointer = nullptr;
};

// An open registry key.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : key(std::exchange(other.key, nullptr)) {}
  ~RegKey() { reset(); }

  // RegOpenKeyExA with read access; the status as the registry reports it.
  LONG open(HKEY parent, const char* subKey, REGSAM access = KEY_READ) {
    reset();
    return RegOpenKeyExA(parent, subKey, 0, access, &key);
  }
  // RegCreateKeyExA (non-volatile, all access): opens the key, creating it when missing.
  LONG create(HKEY parent, const char* subKey) {
    reset();
    return RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr);
  }
  HKEY get() const { return key; }
  explicit operator bool() const { return key != nullptr; }
  void reset() {
    if (key != nullptr) (void)RegCloseKey(key);
    key = nullptr;
  }

 private:
  HKEY key = nullptr;
};

}  // namespace zelvo::host
