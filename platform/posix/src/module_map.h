// What the dynamic loader has mapped into the process, seen as Windows modules: a module is
// identified by the address its image starts at (its HMODULE).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/win32.h"

namespace zw::modules {

struct MappedModule {
  HMODULE base;
  std::filesystem::path file;  // host path
};

// Every mapped module, the program first.
std::vector<MappedModule> mappedModules();

// The mapped module starting at base, if any.
std::optional<MappedModule> mappedModule(HMODULE base);

// The module containing an address (code or data), or null.
HMODULE moduleContaining(const void* address);

// The image base of a library opened with dlopen.
HMODULE moduleOfDlHandle(void* dlHandle);

// The program's file.
std::filesystem::path programFile();

}  // namespace zw::modules
