// A stand-in for the certificate tool in the wine checks: appends one line to the file named by
// the environment variable ZELVO_CERTMGR_LOG (a Windows path): its arguments as it received them,
// and the size of the file named by its second argument (-1 when it cannot be opened). Exit status
// 0, or 1 when the log cannot be written.
#include <cstdio>
#include <cstdlib>

#include "platform/win32.h"

namespace {

// The command line without the program's own name (quoted or up to the first blank).
const char* arguments() {
  const char* c = GetCommandLineA();
  if (*c == '"') {
    for (++c; *c && *c != '"'; ++c) {
    }
    if (*c) ++c;
  } else {
    while (*c && *c != ' ') ++c;
  }
  while (*c == ' ') ++c;
  return c;
}

long fileSize(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("ZELVO_CERTMGR_LOG");
  std::FILE* out = log ? std::fopen(log, "a") : nullptr;
  if (!out) return 1;
  std::fprintf(out, "%s\t%ld\n", arguments(), argc > 2 ? fileSize(argv[2]) : -1L);
  return std::fclose(out) == 0 ? 0 : 1;
}
