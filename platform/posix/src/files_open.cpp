// CreateFileA: host files by Windows path, and simulated devices by device path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file_object.h"
#include "text.h"
#include "zwsim/machine.h"

namespace zw::files {
namespace fs = std::filesystem;

FileObject::~FileObject() {
  if (fd >= 0) ::close(fd);
  if (!deleteOnClose.empty()) ::unlink(deleteOnClose.c_str());
}

DWORD errorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD missingError(const fs::path& host) {
  std::error_code ec;
  return fs::is_directory(host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

fs::path mapPath(const char* windowsPath) {
  if (!windowsPath || !*windowsPath) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  fs::path host = machine::hostPath(windowsPath);
  if (host.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  return host;
}

namespace {

bool devicePath(std::string_view path) {
  if (path.size() < 4 || (path[0] != '\\' && path[0] != '/') || (path[1] != '\\' && path[1] != '/') ||
      (path[2] != '?' && path[2] != '.') || (path[3] != '\\' && path[3] != '/'))
    return false;
  const std::string_view rest = path.substr(4);
  return !(rest.size() >= 2 && rest[1] == ':');  // "\\?\C:\x" is a file
}

HANDLE openDevice(std::string_view path, DWORD access, DWORD flags) {
  const auto opener = findOpener(path);
  if (!opener) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto device = opener(path, access, flags, error);
  if (!device) {
    SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->device = std::move(device);
  object->canRead = object->canWrite = true;
  object->overlapped = flags & FILE_FLAG_OVERLAPPED;
  HANDLE handle = insertHandle(std::move(object));
  if (!handle) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace zw::files

using namespace zw::files;

ZW_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                 LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                 DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName && devicePath(fileName)) return openDevice(fileName, desiredAccess, flagsAndAttributes);
  const auto host = mapPath(fileName);
  if (host.empty()) return INVALID_HANDLE_VALUE;

  const bool read = desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  const bool write = desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  switch (creationDisposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }

  struct stat before {};
  const bool existed = ::stat(host.c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {
    // Directories open only for their handle (backup semantics), never for data.
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || creationDisposition == CREATE_NEW ||
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
      SetLastError(creationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  const int fd = ::open(host.c_str(), flags, 0644);
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == ENOENT ? missingError(host) : errorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->fd = fd;
  object->canRead = read;
  object->canWrite = write;
  object->overlapped = flagsAndAttributes & FILE_FLAG_OVERLAPPED;
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) object->deleteOnClose = host;
  HANDLE handle = insertHandle(std::move(object));
  if (!handle) return INVALID_HANDLE_VALUE;
  // Opening an existing file with a creating disposition reports it, as Windows does.
  const bool reportExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}
