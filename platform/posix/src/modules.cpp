// LoadLibraryA and friends over dlopen, with Windows reference counting and DllMain calls.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module_map.h"
#include "platform/win32.h"
#include "zwsim/machine.h"

namespace {

using DllMainFunction = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// A library loaded through LoadLibraryA.
struct LoadedLibrary {
  HMODULE base;
  void* dlHandle;
  unsigned references;
  bool pinned;
};

// The loader lock: held while DllMain runs, as on Windows, and recursive so that DllMain may
// call back into the module functions.
std::recursive_mutex& loaderLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::vector<LoadedLibrary>& loadedLibraries() {
  static std::vector<LoadedLibrary> list;
  return list;
}

LoadedLibrary* findLoaded(HMODULE base) {
  auto& list = loadedLibraries();
  auto found = std::find_if(list.begin(), list.end(), [&](const LoadedLibrary& l) { return l.base == base; });
  return found == list.end() ? nullptr : &*found;
}

// Libraries whose last reference is gone but which the dynamic loader keeps mapped (it never
// unloads a library that defines unique symbols); to the Windows functions they are unloaded.
std::vector<HMODULE>& releasedLibraries() {
  static std::vector<HMODULE> list;
  return list;
}

bool isReleased(HMODULE base) {
  const auto& list = releasedLibraries();
  return std::find(list.begin(), list.end(), base) != list.end();
}

// A module that is loaded as far as Windows semantics go.
std::optional<zw::modules::MappedModule> liveModule(HMODULE base) {
  return isReleased(base) ? std::nullopt : zw::modules::mappedModule(base);
}

HMODULE programModule() {
  const auto modules = zw::modules::mappedModules();
  return modules.empty() ? nullptr : modules.front().base;
}

// The host file a library name refers to. A bare name is looked for in the program's directory,
// then in the current directory, as Windows starts its search.
std::filesystem::path resolveLibrary(std::string_view name) {
  std::error_code error;
  const bool bare = name.find_first_of("\\/:") == std::string_view::npos;
  std::vector<std::filesystem::path> candidates;
  if (bare) candidates.push_back(zw::modules::programFile().parent_path() / std::string(name));
  candidates.push_back(zw::machine::hostPath(name));
  for (auto& candidate : candidates) {
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) {
      return std::filesystem::weakly_canonical(candidate, error);
    }
  }
  return {};
}

bool isElfFile(const std::filesystem::path& file) {
  char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
  return std::equal(std::begin(magic), std::end(magic),
                    "\x7f"
                    "ELF");
}

// A symbol the module itself defines; dlsym also searches the libraries it depends on.
void* ownSymbol(void* dlHandle, HMODULE base, const char* name) {
  void* symbol = dlsym(dlHandle, name);
  return symbol && zw::modules::moduleContaining(symbol) == base ? symbol : nullptr;
}

BOOL callDllMain(const LoadedLibrary& library, DWORD reason) {
  auto entry = reinterpret_cast<DllMainFunction>(ownSymbol(library.dlHandle, library.base, "DllMain"));
  return entry ? entry(reinterpret_cast<HINSTANCE>(library.base), reason, nullptr) : TRUE;
}

bool sameFileName(const std::filesystem::path& file, std::string_view name) {
  const std::string fileName = file.filename().string();
  return std::equal(fileName.begin(), fileName.end(), name.begin(), name.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

HMODULE findModuleByName(std::string_view name) {
  const bool byPath = name.find_first_of("\\/:") != std::string_view::npos;
  std::error_code error;
  const auto wanted = byPath ? zw::machine::hostPath(name) : std::filesystem::path();
  for (auto& module : zw::modules::mappedModules()) {
    if (isReleased(module.base)) continue;
    const bool match =
        byPath ? std::filesystem::equivalent(module.file, wanted, error) : sameFileName(module.file, name);
    if (match) return module.base;
  }
  return nullptr;
}

}  // namespace

ZW_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto file = resolveLibrary(fileName);
  if (file.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(loaderLock());
  void* dlHandle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dlHandle) {
    SetLastError(isElfFile(file) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  const HMODULE base = zw::modules::moduleOfDlHandle(dlHandle);
  if (LoadedLibrary* loaded = findLoaded(base)) {
    ++loaded->references;
    dlclose(dlHandle);  // the entry keeps the first dlopen reference
    return base;
  }
  std::erase(releasedLibraries(), base);
  loadedLibraries().push_back({base, dlHandle, 1, false});
  if (!callDllMain(loadedLibraries().back(), DLL_PROCESS_ATTACH)) {
    // A refused attach is followed by a detach and the unload, as Windows does.
    (void)callDllMain(*findLoaded(base), DLL_PROCESS_DETACH);
    std::erase_if(loadedLibraries(), [&](const LoadedLibrary& l) { return l.base == base; });
    dlclose(dlHandle);
    if (zw::modules::mappedModule(base)) releasedLibraries().push_back(base);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return base;
}

ZW_API BOOL WINAPI FreeLibrary(HMODULE module) {
  std::lock_guard lock(loaderLock());
  LoadedLibrary* loaded = findLoaded(module);
  if (!loaded) {
    // Modules the program was linked with stay mapped for the life of the process.
    if (liveModule(module)) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--loaded->references > 0 || loaded->pinned) return TRUE;
  const LoadedLibrary library = *loaded;
  // Its result is ignored on detach, as on Windows.
  (void)callDllMain(library, DLL_PROCESS_DETACH);
  std::erase_if(loadedLibraries(), [&](const LoadedLibrary& l) { return l.base == module; });
  dlclose(library.dlHandle);
  if (zw::modules::mappedModule(module)) releasedLibraries().push_back(module);
  return TRUE;
}

ZW_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module) module = programModule();
  // Exports by ordinal do not exist on the rig.
  if (!procName || reinterpret_cast<ULONG_PTR>(procName) <= 0xFFFF) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(loaderLock());
  void* symbol = nullptr;
  if (LoadedLibrary* loaded = findLoaded(module)) {
    symbol = ownSymbol(loaded->dlHandle, module, procName);
  } else if (auto mapped = liveModule(module)) {
    // A module the program was linked with: borrow a dlopen reference to look into it.
    const bool isProgram = module == programModule();
    if (void* dlHandle = dlopen(isProgram ? nullptr : mapped->file.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      symbol = ownSymbol(dlHandle, module, procName);
      dlclose(dlHandle);
    }
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

ZW_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  std::lock_guard lock(loaderLock());
  const HMODULE module = moduleName ? findModuleByName(moduleName) : programModule();
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

ZW_API BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) {
  constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const bool pin = flags & GET_MODULE_HANDLE_EX_FLAG_PIN;
  const bool unchanged = flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!module || (flags & ~known) || (pin && unchanged)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(loaderLock());
  *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                ? zw::modules::moduleContaining(moduleNameOrAddress)
                : GetModuleHandleA(moduleNameOrAddress);
  if (isReleased(*module)) *module = nullptr;
  if (!*module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (LoadedLibrary* loaded = findLoaded(*module)) {
    if (pin) loaded->pinned = true;
    if (!unchanged) ++loaded->references;
  }
  return TRUE;
}

ZW_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::lock_guard lock(loaderLock());
  const auto mapped = liveModule(module ? module : programModule());
  if (!mapped) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::string path = zw::machine::windowsPath(mapped->file);
  if (size == 0 || !fileName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Too small: the path is cut to fit with its terminator and the result is the buffer size.
  std::memcpy(fileName, path.data(), size - 1);
  fileName[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

ZW_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
  std::lock_guard lock(loaderLock());
  if (liveModule(module)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
