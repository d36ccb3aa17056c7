#include "installer/path_buffer.h"

#include <cstring>

namespace installer {

bool PathBuffer::append(const char* piece) {
  if (overflowed_) return false;
  const std::size_t pieceLength = std::strlen(piece);
  if (pieceLength > MAX_PATH - 1 - length_) {
    overflowed_ = true;
    return false;
  }
  std::memcpy(text_ + length_, piece, pieceLength);
  length_ += pieceLength;
  text_[length_] = '\0';
  return true;
}

bool PathBuffer::compose(std::initializer_list<const char*> pieces) {
  for (const char* piece : pieces)
    if (!append(piece)) return false;
  return true;
}

bool copyBounded(char (&destination)[MAX_PATH], const char* source) {
  const std::size_t length = std::strlen(source);
  if (length > MAX_PATH - 1) {
    destination[0] = '\0';
    return false;
  }
  std::memcpy(destination, source, length + 1);
  return true;
}

}  // namespace installer
