// The current directory, full path names and the well-known directories of the machine.
#include <cstring>
#include <system_error>

#include "file_object.h"
#include "paths.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

UINT profileDirectory(const char* key, LPSTR buffer, UINT bufferChars) {
  return zw::text::copyOut(zw::machine::profileValue("machine", key), buffer, bufferChars);
}

std::string environmentValue(const char* name) {
  const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  if (needed == 0) return {};
  std::string value(needed, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
  value.resize(length < needed ? length : 0);
  return value;
}

}  // namespace

ZW_API DWORD WINAPI GetCurrentDirectoryA(DWORD bufferChars, LPSTR buffer) {
  return zw::text::copyOut(zw::paths::currentDirectory(), buffer, bufferChars);
}

ZW_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  const auto parsed = pathName ? zw::paths::parse(pathName) : std::nullopt;
  if (!parsed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string full = zw::paths::format(*parsed);
  const auto host = zw::machine::hostPath(full);
  std::error_code ec;
  if (host.empty() || !std::filesystem::exists(host, ec)) {
    SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : zw::files::missingError(host));
    return FALSE;
  }
  if (!std::filesystem::is_directory(host, ec)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  zw::paths::setCurrentDirectory(full);
  return TRUE;
}

ZW_API DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferChars, LPSTR buffer, LPSTR* filePart) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const auto parsed = zw::paths::parse(fileName);
  // Device and network paths are already full.
  std::string full = parsed ? zw::paths::format(*parsed) : std::string(fileName);
  if (parsed && parsed->trailingSeparator && !parsed->parts.empty()) full += '\\';
  const DWORD result = zw::text::copyOut(full, buffer, bufferChars);
  if (filePart && result == full.size()) {
    const auto slash = full.find_last_of('\\');
    *filePart = slash == std::string::npos || slash + 1 == full.size() ? nullptr : buffer + slash + 1;
  }
  return result;
}

// The temporary folder: TMP, else TEMP, else USERPROFILE, else the Windows directory, always
// ending in '\'.
ZW_API DWORD WINAPI GetTempPathA(DWORD bufferChars, LPSTR buffer) {
  std::string folder;
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"})
    if ((folder = environmentValue(name)).size()) break;
  if (folder.empty()) folder = zw::machine::profileValue("machine", "windows_directory");
  if (const auto parsed = zw::paths::parse(folder)) folder = zw::paths::format(*parsed);
  if (folder.back() != '\\') folder += '\\';
  return zw::text::copyOut(folder, buffer, bufferChars);
}

ZW_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT bufferChars) {
  return profileDirectory("system_directory", buffer, bufferChars);
}

ZW_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT bufferChars) {
  return profileDirectory("windows_directory", buffer, bufferChars);
}

// A 32-bit Windows has no WOW64 folder.
ZW_API UINT WINAPI GetSystemWow64DirectoryA(LPSTR buffer, UINT bufferChars) {
  if (zw::text::iequals(zw::machine::profileValue("machine", "processor_architecture"), "x86")) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return profileDirectory("syswow64_directory", buffer, bufferChars);
}
