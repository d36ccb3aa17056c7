// The registration tool: regsvr32 [/u] [/s] DLL loads the DLL and calls its DllRegisterServer (or,
// with /u, DllUnregisterServer). Exit codes as the real tool's: 0 done, 1 bad arguments, 3 the DLL
// does not load, 4 it lacks the entry point, 5 the entry point failed.
#include <cstdio>
#include <string>

#include "platform/win32.h"
#include "system_program.h"

namespace {

using RegistrationFunction = HRESULT(STDAPICALLTYPE*)();

class Library {
 public:
  explicit Library(const char* path) : module_(LoadLibraryA(path)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_) (void)FreeLibrary(module_);  // the process ends right after
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

int run(int argc, char** argv) {
  bool unregister = false;
  const char* dll = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "/u" || argument == "/U" || argument == "-u")
      unregister = true;
    else if (argument == "/s" || argument == "/S" || argument == "-s")
      continue;  // silent: the rig shows no message boxes for it anyway
    else if (!dll)
      dll = argv[i];
    else
      return 1;
  }
  if (!dll) return 1;
  const Library library(dll);
  if (!library.get()) return 3;
  const auto entry = reinterpret_cast<RegistrationFunction>(reinterpret_cast<void*>(
      GetProcAddress(library.get(), unregister ? "DllUnregisterServer" : "DllRegisterServer")));
  if (!entry) return 4;
  return SUCCEEDED(entry()) ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  return sim::finish("regsvr32", run(argc, argv));
}
