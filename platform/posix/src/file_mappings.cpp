// File mappings backed by shared memory. A named mapping is a file in the machine's
// shared-memory folder; every handle to it holds a shared flock on its own descriptor of the
// file, so the kernel counts the holders across processes. Creating, opening and removing happen
// under an exclusive lock of the folder. As on Windows, the name lives while some handle is open
// (the handle that finds no other holder, an exclusive flock succeeding, removes the file), and
// the memory lives while some handle or view holds it: a view keeps its mmap of the removed file.
// A later creator makes a new file, so it gets a new zeroed block.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "handles.h"
#include "zwsim/diagnostics.h"
#include "zwsim/machine.h"

namespace {

constexpr std::uint64_t kAllocationGranularity = 64 * 1024;

int flockRetrying(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Serialises create, open and remove of named mappings among the threads and processes of
// the machine (each lock opens its own descriptor, so threads exclude each other too). Nested
// locks of one thread (a section released while the lock is held) take it only once.
class NamespaceLock {
 public:
  NamespaceLock() {
    if (depth_++ > 0) return;
    std::error_code error;
    std::filesystem::create_directories(zw::machine::sharedMemoryDir(), error);
    fd_ = open((zw::machine::sharedMemoryDir() / ".namespace.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
               0600);
    if (fd_ >= 0) (void)flockRetrying(fd_, LOCK_EX);  // without the lock the folder is shared as is
  }
  ~NamespaceLock() {
    --depth_;
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;

 private:
  static thread_local int depth_;
  int fd_ = -1;
};
thread_local int NamespaceLock::depth_ = 0;

// One handle's hold on a mapping: its descriptor of the block, and whether it may write.
struct Section : zw::KernelObject {
  int fd = -1;
  std::uint64_t size = 0;
  bool writable = false;
  std::filesystem::path file;  // empty for an unnamed mapping

  ~Section() override {
    if (!file.empty()) {
      NamespaceLock lock;
      if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) unlink(file.c_str());  // the last handle
    }
    if (fd >= 0) close(fd);
  }
};

struct View {
  std::size_t length;
};

std::mutex& viewsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::uintptr_t, View>& views() {
  static std::map<std::uintptr_t, View> list;
  return list;
}

// The view containing an address.
std::map<std::uintptr_t, View>::iterator findView(LPCVOID address) {
  auto& list = views();
  const auto key = reinterpret_cast<std::uintptr_t>(address);
  auto next = list.upper_bound(key);
  if (next == list.begin()) return list.end();
  auto view = std::prev(next);
  return key < view->first + view->second.length ? view : list.end();
}

// "Local\x" is the same object as "x"; "Global\x" lives in the global namespace. Bytes outside
// a safe set are written as %XX so any name is one file name.
std::filesystem::path namedFile(std::string_view name) {
  std::string file = "local-";
  if (name.starts_with("Global\\")) {
    file = "global-";
    name.remove_prefix(7);
  } else if (name.starts_with("Local\\")) {
    name.remove_prefix(6);
  }
  constexpr char digits[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += digits[c >> 4];
      file += digits[c & 0xF];
    }
  }
  return zw::machine::sharedMemoryDir() / file;
}

DWORD errorFromErrno(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE insertSection(std::unique_ptr<Section> section) {
  return zw::insertHandle(std::shared_ptr<Section>(std::move(section)));
}

std::uint64_t fileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The creator's protection is kept in the file's mode, so openers in other processes see it.
bool sectionWritable(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && (info.st_mode & S_IWUSR);
}

HANDLE createUnnamed(std::uint64_t size, bool writable) {
  auto section = std::make_unique<Section>();
  section->fd = memfd_create("zw-mapping", MFD_CLOEXEC);
  if (section->fd < 0) return fail(errorFromErrno(errno));
  if (ftruncate(section->fd, static_cast<off_t>(size)) != 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
  section->size = size;
  section->writable = writable;
  SetLastError(ERROR_SUCCESS);
  return insertSection(std::move(section));
}

// A file nobody holds is the leftover of a process that ended without removing it.
bool isLeftover(int fd) {
  return flockRetrying(fd, LOCK_EX | LOCK_NB) == 0;
}

HANDLE openExisting(const std::filesystem::path& path, int fd, bool writable) {
  (void)flockRetrying(fd, LOCK_SH);  // others hold it shared, so this cannot block
  auto section = std::make_unique<Section>();
  section->fd = fd;
  section->file = path;
  if (writable && !sectionWritable(fd)) return fail(ERROR_ACCESS_DENIED);
  section->size = fileSize(fd);
  section->writable = writable;
  return insertSection(std::move(section));
}

HANDLE createNamed(std::string_view name, std::uint64_t size, bool writable) {
  NamespaceLock lock;
  const auto path = namedFile(name);
  const int existing = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (existing >= 0 && !isLeftover(existing)) {
    const HANDLE handle = openExisting(path, existing, writable);
    if (handle) SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  if (existing >= 0) {
    // Never reuse a leftover: a view of it may still be mapped somewhere.
    unlink(path.c_str());
    close(existing);
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, writable ? 0600 : 0400);
  if (fd < 0) return fail(errorFromErrno(errno));
  auto section = std::make_unique<Section>();
  section->fd = fd;
  section->file = path;  // from here on the section removes the file when it goes
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
  (void)flockRetrying(fd, LOCK_SH);
  section->size = size;
  section->writable = writable;
  SetLastError(ERROR_SUCCESS);
  return insertSection(std::move(section));
}

bool wantsWrite(DWORD access) {
  return access & FILE_MAP_WRITE;
}

}  // namespace

ZW_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect,
                                        DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) return fail(ERROR_NOT_SUPPORTED);  // only paging-file mappings
  const DWORD pageProtection = protect & 0xFF;
  if (pageProtection != PAGE_READONLY && pageProtection != PAGE_READWRITE)
    return fail(ERROR_INVALID_PARAMETER);
  const std::uint64_t size = static_cast<std::uint64_t>(maximumSizeHigh) << 32 | maximumSizeLow;
  if (size == 0) return fail(ERROR_INVALID_PARAMETER);
  const bool writable = pageProtection == PAGE_READWRITE;
  return name && *name ? createNamed(name, size, writable) : createUnnamed(size, writable);
}

ZW_API HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL, LPCSTR name) {
  if (!name || !*name) return fail(ERROR_INVALID_PARAMETER);
  NamespaceLock lock;
  const auto path = namedFile(name);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(errno));
  if (isLeftover(fd)) {
    unlink(path.c_str());
    close(fd);
    return fail(ERROR_FILE_NOT_FOUND);
  }
  return openExisting(path, fd, wantsWrite(desiredAccess));
}

ZW_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                                   DWORD fileOffsetLow, SIZE_T bytes) {
  auto section = zw::lookupHandleAs<Section>(mapping);
  if (!section) return nullptr;
  if (!(desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool copy = desiredAccess & FILE_MAP_COPY && !wantsWrite(desiredAccess);
  const bool write = wantsWrite(desiredAccess);
  if (write && !section->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(fileOffsetHigh) << 32 | fileOffsetLow;
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= section->size || bytes > section->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::size_t length = bytes ? bytes : static_cast<std::size_t>(section->size - offset);
  const int protection = write || copy ? PROT_READ | PROT_WRITE : PROT_READ;
  void* base = mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, section->fd,
                    static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(viewsMutex());
  views().emplace(reinterpret_cast<std::uintptr_t>(base), View{length});
  return base;
}

ZW_API BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
  std::lock_guard lock(viewsMutex());
  const auto view = findView(baseAddress);
  if (view == views().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  munmap(reinterpret_cast<void*>(view->first), view->second.length);
  views().erase(view);
  return TRUE;
}

ZW_API BOOL WINAPI FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes) {
  std::lock_guard lock(viewsMutex());
  const auto view = findView(baseAddress);
  if (view == views().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  const auto pageMask = ~static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  const auto start = reinterpret_cast<std::uintptr_t>(baseAddress) & pageMask;
  const std::uintptr_t viewEnd = view->first + view->second.length;
  const std::uintptr_t end =
      bytes ? std::min(viewEnd, reinterpret_cast<std::uintptr_t>(baseAddress) + bytes) : viewEnd;
  if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

namespace zw::diag {
std::size_t mappedViewCount() {
  std::lock_guard lock(viewsMutex());
  return views().size();
}
}  // namespace zw::diag
