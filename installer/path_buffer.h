// A 260-byte path or command buffer that is built by appending pieces and refuses to overrun.
#pragma once

#include <initializer_list>

#include "platform/win32.h"

namespace installer {

class PathBuffer {
 public:
  PathBuffer() = default;
  PathBuffer(const PathBuffer&) = default;
  PathBuffer& operator=(const PathBuffer&) = default;

  // Appends a piece; false (buffer unchanged, marked overflowed) when it would not fit in 259 characters.
  bool append(const char* piece);
  // Appends every piece in order; false as soon as one does not fit.
  bool compose(std::initializer_list<const char*> pieces);

  // True while every append so far fitted.
  bool fits() const { return !overflowed_; }
  const char* c_str() const { return text_; }
  char* data() { return text_; }
  std::size_t length() const { return length_; }

 private:
  char text_[MAX_PATH] = {};
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

// Copies source into a 260-byte buffer; false (destination emptied) when it does not fit.
bool copyBounded(char (&destination)[MAX_PATH], const char* source);

}  // namespace installer
