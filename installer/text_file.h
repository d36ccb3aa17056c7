// Reads a text file by Windows path line by line, as the C library's line reader would with a
// 4096-byte line buffer: lines longer than 4095 characters come in pieces. ANSI files are read
// byte by byte; a file with the UTF-16LE byte-order mark (as device INFs are often saved) is read
// by 16-bit units, ASCII kept and every other character given as '?'.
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
  bool nextByte(unsigned char& byte);
  bool nextChar(char& c);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  char block_[512] = {};
  DWORD blockSize_ = 0;
  DWORD blockPos_ = 0;
  bool ended_ = false;
  bool utf16_ = false;
};

}  // namespace installer
