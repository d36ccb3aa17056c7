// Names under which the driver appears in the registry, and the UTF-16 forms the wide registry
// calls take.
#pragma once

#include <array>
#include <cstddef>

#include "platform/win32.h"

// The driver's name: its ASIO driver list entry, its settings key and its friendly name.
inline constexpr const char* asioDriverName = "Zelvo Audio";
// The ASIO driver list under HKEY_LOCAL_MACHINE, and the settings parent under HKEY_CURRENT_USER.
inline constexpr const char* asioListKeyName = "Software\\ASIO";

// A compile-time UTF-16 copy of an ASCII literal, terminator included.
template <std::size_t N>
constexpr std::array<WCHAR, N> wideText(const char (&text)[N]) {
  std::array<WCHAR, N> wide{};
  for (std::size_t i = 0; i < N; ++i) wide[i] = static_cast<WCHAR>(text[i]);
  return wide;
}

// Characters of a class ID in registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", with the terminator.
inline constexpr int clsidTextLength = 39;
