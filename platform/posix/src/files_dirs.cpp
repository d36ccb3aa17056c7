// Deleting, copying and moving files; making and removing directories; file attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "file_object.h"

using namespace zw::files;
namespace fs = std::filesystem;

namespace {

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL failErrno(const fs::path& host, int error) {
  return fail(error == ENOENT ? missingError(host) : errorFromErrno(error));
}

bool copyContent(const fs::path& from, const fs::path& to, bool overwrite, DWORD& error) {
  std::error_code ec;
  fs::copy_file(from, to, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
  if (!ec) return true;
  error = ec == std::errc::file_exists ? ERROR_FILE_EXISTS : errorFromErrno(ec.value());
  if (ec.value() == ENOENT) error = missingError(to);
  return false;
}

BOOL move(LPCSTR existing, LPCSTR target, DWORD flags) {
  const auto from = mapPath(existing);
  if (from.empty()) return FALSE;
  const auto to = mapPath(target);
  if (to.empty()) return FALSE;
  struct stat source {
  }, destination{};
  if (::lstat(from.c_str(), &source) != 0) return failErrno(from, errno);
  if (::lstat(to.c_str(), &destination) == 0) {
    const bool same = source.st_dev == destination.st_dev && source.st_ino == destination.st_ino;
    if (!same && !(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
    if (!same && S_ISDIR(destination.st_mode)) return fail(ERROR_ACCESS_DENIED);
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  if (errno != EXDEV || S_ISDIR(source.st_mode)) return failErrno(to, errno);
  // Between drives a file is copied and the original removed.
  DWORD error = ERROR_SUCCESS;
  if (!copyContent(from, to, flags & MOVEFILE_REPLACE_EXISTING, error)) return fail(error);
  if (::unlink(from.c_str()) != 0) return failErrno(from, errno);
  return TRUE;
}

}  // namespace

ZW_API BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  const auto host = mapPath(fileName);
  if (host.empty()) return FALSE;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return failErrno(host, errno);
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (::unlink(host.c_str()) != 0) return failErrno(host, errno);
  return TRUE;
}

ZW_API BOOL WINAPI CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  const auto from = mapPath(existingFileName);
  if (from.empty()) return FALSE;
  const auto to = mapPath(newFileName);
  if (to.empty()) return FALSE;
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return failErrno(from, errno);
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  struct stat target {};
  if (::stat(to.c_str(), &target) == 0) {
    if (failIfExists) return fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(target.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return fail(ERROR_SHARING_VIOLATION);
  }
  DWORD error = ERROR_SUCCESS;
  return copyContent(from, to, !failIfExists, error) ? TRUE : fail(error);
}

ZW_API BOOL WINAPI MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  return move(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

ZW_API BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
  if (!newFileName) return fail(ERROR_INVALID_PARAMETER);  // delete-at-reboot has no reboot here
  return move(existingFileName, newFileName, flags);
}

ZW_API BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
  const auto host = mapPath(pathName);
  if (host.empty()) return FALSE;
  if (::mkdir(host.c_str(), 0755) == 0) return TRUE;
  const int error = errno;
  return fail(error == EEXIST   ? ERROR_ALREADY_EXISTS
              : error == ENOENT ? ERROR_PATH_NOT_FOUND
                                : errorFromErrno(error));
}

ZW_API BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  const auto host = mapPath(pathName);
  if (host.empty()) return FALSE;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return failErrno(host, errno);
  if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
  if (::rmdir(host.c_str()) != 0) return failErrno(host, errno == EEXIST ? ENOTEMPTY : errno);
  return TRUE;
}

ZW_API DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  const auto host = mapPath(fileName);
  if (host.empty()) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    (void)failErrno(host, errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return fileAttributes(st);
}
