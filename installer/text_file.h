// Reads a text file by Windows path line by line, as the C library's line reader would with a
// 4096-byte line buffer: lines longer than 4095 characters come in pieces.
#pragma once

#include "platform/win32.h"

namespace installer {

class TextFileReader {
 public:
  static constexpr DWORD kLineCapacity = 4096;

  TextFileReader() = default;
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  ~TextFileReader();

  bool open(const char* path);
  // The next line without its line break, terminated; false at the end of the file.
  bool nextLine(char (&line)[kLineCapacity]);

 private:
  bool fill();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  char block_[512] = {};
  DWORD blockSize_ = 0;
  DWORD blockPos_ = 0;
  bool ended_ = false;
};

}  // namespace installer
