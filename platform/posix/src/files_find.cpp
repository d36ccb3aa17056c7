// FindFirstFileA / FindNextFileA / FindClose: directory listings with Windows wildcards.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "file_object.h"
#include "paths.h"
#include "text.h"
#include "zwsim/machine.h"

namespace zw::files {
namespace fs = std::filesystem;

DWORD fileAttributes(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

FILETIME fileTime(long long seconds, long nanoseconds) {
  constexpr ULONGLONG epochDifference = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  const ULONGLONG ticks = epochDifference + static_cast<ULONGLONG>(seconds) * 10000000ULL +
                          static_cast<ULONGLONG>(nanoseconds) / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

namespace {

// '*' matches any run of characters, '?' any one; case-insensitive. "*.*" matches every name.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || text::upper(pattern[p]) == text::upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Found {
  std::string name;
  struct stat st;
};

struct FindObject : KernelObject {
  std::vector<Found> entries;
  std::size_t next = 0;
};

void fill(const Found& found, WIN32_FIND_DATAA& data) {
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = fileAttributes(found.st);
  data.ftCreationTime = fileTime(found.st.st_ctim.tv_sec, found.st.st_ctim.tv_nsec);
  data.ftLastAccessTime = fileTime(found.st.st_atim.tv_sec, found.st.st_atim.tv_nsec);
  data.ftLastWriteTime = fileTime(found.st.st_mtim.tv_sec, found.st.st_mtim.tv_nsec);
  const auto size = S_ISDIR(found.st.st_mode) ? 0ULL : static_cast<ULONGLONG>(found.st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  const std::size_t length = std::min(found.name.size(), sizeof data.cFileName - 1);
  std::memcpy(data.cFileName, found.name.data(), length);
}

}  // namespace
}  // namespace zw::files

using namespace zw::files;
namespace fs = std::filesystem;

ZW_API HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  const auto parsed = fileName ? zw::paths::parse(fileName) : std::nullopt;
  if (!parsed || !findData || parsed->parts.empty() || parsed->trailingSeparator) {
    SetLastError(parsed && parsed->trailingSeparator ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  zw::paths::WindowsPath folder = *parsed;
  const std::string pattern = folder.parts.back();
  folder.parts.pop_back();
  const fs::path host = zw::machine::hostPath(zw::paths::format(folder));
  std::error_code ec;
  if (host.empty() || !fs::is_directory(host, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::vector<std::string> names;
  if (!folder.parts.empty()) names = {".", ".."};  // a drive's root lists neither
  std::vector<std::string> children;
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(it->path().filename().string());
  std::sort(children.begin(), children.end(), [](const std::string& a, const std::string& b) {
    return zw::text::upperCase(a) < zw::text::upperCase(b);
  });
  names.insert(names.end(), children.begin(), children.end());
  for (const std::string& name : names) {
    struct stat st {};
    if (matches(pattern, name) && ::stat((host / name).c_str(), &st) == 0)
      find->entries.push_back({name, st});
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  fill(find->entries[0], *findData);
  find->next = 1;
  HANDLE handle = zw::insertHandle(std::move(find));
  if (!handle) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

ZW_API BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) {
  const auto object = zw::lookupHandleAs<FindObject>(find);
  if (!object) return FALSE;
  if (!findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  fill(object->entries[object->next++], *findData);
  return TRUE;
}

ZW_API BOOL WINAPI FindClose(HANDLE find) {
  if (!zw::lookupHandleAs<FindObject>(find)) return FALSE;
  return zw::removeHandle(find) ? TRUE : FALSE;
}
