// COM task memory: the allocator whose blocks callers free with CoTaskMemFree.
#include <cstdlib>

#include "platform/win32.h"

ZW_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
  return std::malloc(bytes);
}
ZW_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  return std::realloc(block, bytes);
}
ZW_API void WINAPI CoTaskMemFree(LPVOID block) {
  std::free(block);
}
