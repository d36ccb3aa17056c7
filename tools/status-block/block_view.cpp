#include "tools/status-block/block_view.h"

#include <cstring>

namespace zelvo::tools {

BlockView::~BlockView() {
  if (view != nullptr) (void)UnmapViewOfFile(view);  // nothing to do about a failed unmap
  if (mapping != nullptr) (void)CloseHandle(mapping);
}

bool BlockView::open() {
  if (view != nullptr) return true;
  mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, sharedStatusBlockName);
  if (mapping == nullptr) return false;
  view = static_cast<const SharedStatusBlock*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedStatusBlock)));
  if (view != nullptr) return true;
  (void)CloseHandle(mapping);  // nothing to do about a failed close
  mapping = nullptr;
  return false;
}

BlockBytes BlockView::snapshot() const {
  BlockBytes bytes{};
  const auto* words = reinterpret_cast<const DWORD*>(view);
  for (std::size_t i = 0; i < bytes.size() / sizeof(DWORD); ++i) {
    const DWORD word = blockLoad(words[i]);
    std::memcpy(bytes.data() + i * sizeof(DWORD), &word, sizeof(word));
  }
  return bytes;
}

}  // namespace zelvo::tools
