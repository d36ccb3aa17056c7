#include "installer/text_file.h"

namespace installer {

TextFileReader::~TextFileReader() {
  if (file_ != INVALID_HANDLE_VALUE) (void)CloseHandle(file_);  // a read-only file has nothing to lose
}

bool TextFileReader::open(const char* path) {
  file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // A UTF-16LE file begins with its byte-order mark FF FE; anything else is read as ANSI bytes.
  if (fill() && blockSize_ >= 2 && static_cast<unsigned char>(block_[0]) == 0xFF &&
      static_cast<unsigned char>(block_[1]) == 0xFE) {
    utf16_ = true;
    blockPos_ = 2;
  }
  return true;
}

bool TextFileReader::fill() {
  if (ended_) return false;
  DWORD read = 0;
  if (!ReadFile(file_, block_, sizeof(block_), &read, nullptr) || read == 0) {
    ended_ = true;
    return false;
  }
  blockSize_ = read;
  blockPos_ = 0;
  return true;
}

bool TextFileReader::nextByte(unsigned char& byte) {
  if (blockPos_ == blockSize_ && !fill()) return false;
  byte = static_cast<unsigned char>(block_[blockPos_++]);
  return true;
}

bool TextFileReader::nextChar(char& c) {
  unsigned char low = 0;
  if (!nextByte(low)) return false;
  if (!utf16_) {
    c = static_cast<char>(low);
    return true;
  }
  unsigned char high = 0;
  if (!nextByte(high)) return false;  // a lone final byte is no character
  const unsigned unit = low | high << 8;
  // The names searched for are ASCII; any other character only has to differ from them.
  c = unit < 0x80 ? static_cast<char>(unit) : '?';
  return true;
}

bool TextFileReader::nextLine(char (&line)[kLineCapacity]) {
  DWORD length = 0;
  bool any = false;
  char c = 0;
  while (length < kLineCapacity - 1 && nextChar(c)) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') line[length++] = c;
  }
  line[length] = '\0';
  return any;
}

}  // namespace installer
