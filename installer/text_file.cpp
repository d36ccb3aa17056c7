#include "installer/text_file.h"

namespace installer {

TextFileReader::~TextFileReader() {
  if (file_ != INVALID_HANDLE_VALUE) (void)CloseHandle(file_);  // a read-only file has nothing to lose
}

bool TextFileReader::open(const char* path) {
  file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  return file_ != INVALID_HANDLE_VALUE;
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

bool TextFileReader::nextLine(char (&line)[kLineCapacity]) {
  DWORD length = 0;
  bool any = false;
  while (length < kLineCapacity - 1) {
    if (blockPos_ == blockSize_ && !fill()) break;
    any = true;
    const char c = block_[blockPos_++];
    if (c == '\n') break;
    if (c != '\r') line[length++] = c;
  }
  line[length] = '\0';
  return any;
}

}  // namespace installer
