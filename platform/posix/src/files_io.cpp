// Reading, writing and positioning open files and devices. Every transfer completes before the
// call returns; with an OVERLAPPED its result is also left in the OVERLAPPED and its event set.
// Device requests may complete later (zwsim/ks_devices.h); GetOverlappedResult waits for them.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "file_object.h"

using namespace zw::files;

namespace {

constexpr ULONG_PTR statusEndOfFile = 0xC0000011;  // STATUS_END_OF_FILE
// A Win32 error carried as an NTSTATUS (the NT facility for Win32 codes).
constexpr ULONG_PTR statusFromError(DWORD error) {
  return error ? 0xC0070000u | error : 0;
}
DWORD errorFromStatus(ULONG_PTR status) {
  if (status == statusEndOfFile) return ERROR_HANDLE_EOF;
  return (status & 0xFFFF0000u) == 0xC0070000u ? static_cast<DWORD>(status & 0xFFFF) : ERROR_GEN_FAILURE;
}

LONGLONG overlappedOffset(const OVERLAPPED& ov) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(ov.OffsetHigh) << 32) | ov.Offset);
}

enum class Direction { read, write };

// One transfer on a host file: at the overlapped offset (the file pointer then moves past it, as
// for a synchronous handle on Windows) or at the file pointer.
DWORD transferFile(FileObject& file, Direction direction, void* buffer, DWORD bytes, LPOVERLAPPED ov,
                   DWORD& done) {
  ssize_t n;
  do {
    if (ov) {
      const off_t at = overlappedOffset(*ov);
      n = direction == Direction::read ? ::pread(file.fd, buffer, bytes, at)
                                       : ::pwrite(file.fd, buffer, bytes, at);
      if (n >= 0) ::lseek(file.fd, at + n, SEEK_SET);
    } else {
      n = direction == Direction::read ? ::read(file.fd, buffer, bytes) : ::write(file.fd, buffer, bytes);
    }
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EISDIR ? ERROR_INVALID_FUNCTION : errorFromErrno(errno);
  done = static_cast<DWORD>(n);
  return ERROR_SUCCESS;
}

BOOL transfer(HANDLE handle, Direction direction, void* buffer, DWORD bytes, LPDWORD transferred,
              LPOVERLAPPED ov) {
  const auto file = zw::lookupHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if ((!ov && !transferred) || (file->overlapped && !ov) || (!buffer && bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (transferred) *transferred = 0;
  if (direction == Direction::read ? !file->canRead : !file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  DWORD error;
  if (file->device) {
    error = direction == Direction::read
                ? file->device->read({static_cast<BYTE*>(buffer), bytes}, done)
                : file->device->write({static_cast<const BYTE*>(buffer), bytes}, done);
  } else {
    error = transferFile(*file, direction, buffer, bytes, ov, done);
    // Reading at or past the end through an OVERLAPPED is reported as end of file.
    if (!error && ov && direction == Direction::read && done == 0 && bytes > 0) error = ERROR_HANDLE_EOF;
  }
  if (ov) {
    ov->Internal = error == ERROR_HANDLE_EOF ? statusEndOfFile : statusFromError(error);
    ov->InternalHigh = done;
    if (ov->hEvent) (void)SetEvent(ov->hEvent);  // an invalid event handle is the caller's to notice
  }
  if (transferred) *transferred = done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

bool seek(HANDLE handle, LONGLONG distance, DWORD method, LONGLONG& position) {
  const auto file = zw::lookupHandleAs<FileObject>(handle);
  if (!file) return false;
  if (file->device || method > FILE_END) {
    SetLastError(file->device ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER);
    return false;
  }
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t base = whence == SEEK_SET ? 0 : ::lseek(file->fd, 0, whence);
  if (base < 0 || base + distance < 0) {
    SetLastError(base < 0 ? errorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
    return false;
  }
  position = ::lseek(file->fd, base + distance, SEEK_SET);
  if (position < 0) {
    SetLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

bool fileSize(HANDLE handle, LONGLONG& size) {
  const auto file = zw::lookupHandleAs<FileObject>(handle);
  if (!file) return false;
  struct stat st {};
  if (file->device || ::fstat(file->fd, &st) != 0) {
    SetLastError(file->device ? ERROR_INVALID_FUNCTION : errorFromErrno(errno));
    return false;
  }
  size = st.st_size;
  return true;
}

}  // namespace

ZW_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                            LPOVERLAPPED overlapped) {
  return transfer(file, Direction::read, buffer, bytesToRead, bytesRead, overlapped);
}

ZW_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                             LPOVERLAPPED overlapped) {
  return transfer(file, Direction::write, const_cast<LPVOID>(buffer), bytesToWrite, bytesWritten, overlapped);
}

ZW_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                       BOOL wait) {
  if (!zw::lookupHandleAs<FileObject>(file)) return FALSE;
  if (!overlapped || !bytesTransferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A device completes a pending request from another thread: the status is published last.
  std::atomic_ref<ULONG_PTR> status(overlapped->Internal);
  if (status.load(std::memory_order_acquire) == STATUS_PENDING) {
    // Without an event to wait on, the caller has to ask again.
    if (!wait || !overlapped->hEvent) {
      *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0) return FALSE;
  }
  const ULONG_PTR result = status.load(std::memory_order_acquire);
  *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (result == STATUS_PENDING) {
    SetLastError(ERROR_IO_INCOMPLETE);  // the event was set by someone else than the device
    return FALSE;
  }
  if (result) {
    SetLastError(errorFromStatus(result));
    return FALSE;
  }
  return TRUE;
}

ZW_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  const LONGLONG move =
      distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                           static_cast<DWORD>(distance))
                   : static_cast<LONGLONG>(distance);
  LONGLONG position = 0;
  if (!seek(file, move, moveMethod, position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);  // lets callers tell a low part of 0xFFFFFFFF from failure
  return static_cast<DWORD>(position);
}

ZW_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                                    DWORD moveMethod) {
  LONGLONG position = 0;
  if (!seek(file, distance.QuadPart, moveMethod, position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

ZW_API BOOL WINAPI SetEndOfFile(HANDLE file) {
  const auto object = zw::lookupHandleAs<FileObject>(file);
  if (!object) return FALSE;
  if (object->device || !object->canWrite) {
    SetLastError(object->device ? ERROR_INVALID_FUNCTION : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t at = ::lseek(object->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(object->fd, at) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

ZW_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LONGLONG size = 0;
  if (!fileSize(file, size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is then no failure
  return static_cast<DWORD>(size);
}

ZW_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  LONGLONG value = 0;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!fileSize(file, value)) return FALSE;
  size->QuadPart = value;
  return TRUE;
}

ZW_API BOOL WINAPI FlushFileBuffers(HANDLE file) {
  const auto object = zw::lookupHandleAs<FileObject>(file);
  if (!object) return FALSE;
  if (object->device) return TRUE;  // devices hold nothing back
  if (!object->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::fsync(object->fd) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
