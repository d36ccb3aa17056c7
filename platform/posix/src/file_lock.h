// Cross-process safety for the machine's shared files (registry, profile): an exclusive or shared
// lock on a lock file, and replacing a file's content in one step (write aside, then rename), so
// readers never see half a file.
#pragma once

#include <filesystem>
#include <string_view>

namespace zw {

class FileLock {
 public:
  // Blocks until the lock on lockFile (created when missing) is held.
  FileLock(const std::filesystem::path& lockFile, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Replaces the content of file with text; false when it could not be written (the old content
// then stays).
bool replaceFile(const std::filesystem::path& file, std::string_view text);

// The whole content of a file; false when it cannot be read.
bool readFile(const std::filesystem::path& file, std::string& text);

}  // namespace zw
