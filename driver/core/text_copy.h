// Copying names into fixed-size fields: cut to fit and always terminated.
#pragma once

#include <cstddef>
#include <cstring>

inline void copyTruncated(char* destination, std::size_t capacity, const char* source) {
  if (capacity == 0) return;
  const std::size_t length = strnlen(source, capacity - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}
