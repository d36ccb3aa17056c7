// The kernel objects behind file handles: an open host file, or an open simulated device.
#pragma once

#include <filesystem>
#include <memory>

#include "handles.h"
#include "zwsim/devices.h"

namespace zw::files {

struct FileObject : KernelObject {
  int fd = -1;                                  // the host file (-1 for a device)
  std::shared_ptr<devices::DeviceFile> device;  // the device (null for a file)
  bool canRead = false;
  bool canWrite = false;
  bool overlapped = false;              // opened with FILE_FLAG_OVERLAPPED
  std::filesystem::path deleteOnClose;  // FILE_FLAG_DELETE_ON_CLOSE
  ~FileObject() override;
};

// The Win32 error for an errno value of a file operation.
DWORD errorFromErrno(int error);

// ERROR_FILE_NOT_FOUND when the file's folder exists, else ERROR_PATH_NOT_FOUND.
DWORD missingError(const std::filesystem::path& host);

// The host path of a Windows path for a file function; empty with the last error set when the
// path names nothing on the machine's drives.
std::filesystem::path mapPath(const char* windowsPath);

// The opener of a device path, after loading the devices library if none was registered yet.
devices::Opener findOpener(std::string_view path);

}  // namespace zw::files

struct stat;

namespace zw::files {

// The attributes Windows would report for a host file: directories, and files with the archive
// bit (set on every file Windows creates), read-only when the owner may not write.
DWORD fileAttributes(const struct stat& st);

// A host time (seconds and nanoseconds since 1970) as a FILETIME (100 ns since 1601).
FILETIME fileTime(long long seconds, long nanoseconds);

}  // namespace zw::files
