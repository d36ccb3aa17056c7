// The hook through which CreateFileA reaches simulated devices. A device provider (sim/) registers
// an opener for a path prefix ("\\?\hid#"); CreateFileA on a path starting with it (compared
// case-insensitively) calls the opener, and the handle it returns dispatches ReadFile, WriteFile
// and DeviceIoControl to the opened DeviceFile. CloseHandle drops the handle's reference.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zw/base.h"
#include "zwsim/machine.h"

namespace zw::devices {

// One open instance of a device. Each operation returns a Win32 error code (ERROR_SUCCESS on
// success) and the number of bytes it transferred; an operation a device does not offer answers
// ERROR_INVALID_FUNCTION. Calls may come from several threads at once.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  virtual DWORD read(std::span<BYTE> buffer, DWORD& bytesRead) { return ERROR_INVALID_FUNCTION; }
  virtual DWORD write(std::span<const BYTE> data, DWORD& bytesWritten) { return ERROR_INVALID_FUNCTION; }
  virtual DWORD ioctl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned) {
    return ERROR_INVALID_FUNCTION;
  }
};

// Opens the device a path names: the DeviceFile, or null with the error code in error
// (ERROR_FILE_NOT_FOUND for a device that is not there).
using Opener = std::function<std::shared_ptr<DeviceFile>(std::string_view path, DWORD desiredAccess,
                                                         DWORD flagsAndAttributes, DWORD& error)>;

// Registers the opener of every path starting with prefix; a later registration of the same
// prefix replaces the earlier one. The longest matching prefix wins.
ZW_EXPORT void registerOpener(std::string prefix, Opener opener);

// The device behind a handle CreateFileA returned for a device path, or null with the last
// error ERROR_INVALID_HANDLE (for DeviceIoControl and its kin).
ZW_EXPORT std::shared_ptr<DeviceFile> deviceFile(HANDLE handle);

}  // namespace zw::devices
