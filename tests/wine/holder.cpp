// holder dll PATH | holder mutex NAME: what a running program holds while Setup runs. Keeps the
// library PATH loaded, as a host keeps its driver, or the named mutex NAME created, as a running
// Setup does, until its standard input ends. Writes "held" on its standard output once it holds it.
// Exit status 0, 2 when it cannot be had (the library does not load, the mutex exists already),
// 1 for a wrong command line.
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace {

void waitForEndOfInput() {
  while (std::fgetc(stdin) != EOF) {
  }
}

void reportHeld() {
  std::printf("held\n");
  (void)std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "dll") != 0 && std::strcmp(argv[1], "mutex") != 0)) {
    std::fprintf(stderr, "usage: holder dll PATH | holder mutex NAME\n");
    return 1;
  }
  if (std::strcmp(argv[1], "dll") == 0) {
    const HMODULE library = LoadLibraryA(argv[2]);
    if (library == nullptr) {
      std::fprintf(stderr, "holder: %s does not load (error %lu)\n", argv[2], GetLastError());
      return 2;
    }
    reportHeld();
    waitForEndOfInput();
    (void)FreeLibrary(library);
    return 0;
  }
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[2]);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "holder: the mutex %s cannot be created or exists (error %lu)\n", argv[2],
                 GetLastError());
    if (mutex != nullptr) (void)CloseHandle(mutex);
    return 2;
  }
  reportHeld();
  waitForEndOfInput();
  (void)CloseHandle(mutex);
  return 0;
}
