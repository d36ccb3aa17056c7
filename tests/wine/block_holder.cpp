// block-holder DRIVER READER-COMMAND-LINE: creates the installed ASIO driver DRIVER as a host does,
// on a machine without its device, and keeps the shared status block that the driver object
// creates on the way open, so that a second process (READER-COMMAND-LINE, started here) can look
// at it after the creation failed.
//
// A driver object whose creation fails releases the block again before CoCreateInstance returns,
// so a watcher thread opens it by name while the creation runs; a creation the watcher misses is
// tried again. Afterwards, with the watcher's handle closed, the block must be gone: the failed
// object left no handle of it behind.
//
// Exit status: the reader's, or 10 when the driver was created (device present?), 11 when the block
// never appeared, 12 when it outlived the failed object, 13 when the reader could not be started
// or did not end within a minute, 1 for a wrong command line.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "driver/core/shared_status_block.h"
#include "tools/host/asio_driver.h"
#include "tools/host/driver_list.h"
#include "tools/host/holders.h"

namespace {

// A kernel handle, closed once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle = std::exchange(other.handle, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle; }
  explicit operator bool() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) (void)CloseHandle(handle);
    handle = nullptr;
  }

 private:
  HANDLE handle = nullptr;
};

constexpr int kAttempts = 50;
constexpr DWORD kReaderTimeoutMs = 60000;

Handle openBlock() {
  return Handle(OpenFileMappingA(FILE_MAP_READ, FALSE, sharedStatusBlockName));
}

// One creation of the driver with a thread that opens the block as soon as it exists. Returns the
// creation's result; caught holds the block when the watcher saw it.
HRESULT createWhileWatching(REFCLSID clsid, Handle& caught) {
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load() && !caught) caught = openBlock();
  });
  std::optional<zelvo::host::AsioDriver> driver;
  const HRESULT created = zelvo::host::AsioDriver::create(clsid, driver);
  done.store(true);
  watcher.join();
  return created;
}

// Starts the reader with this process's standard handles and waits for its exit status.
std::optional<DWORD> runReader(std::string commandLine) {
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    (void)SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);  // best effort
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return std::nullopt;
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess, kReaderTimeoutMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &status)) {
    (void)TerminateProcess(process.hProcess, 1);  // the reader hung; the status below reports it
    return std::nullopt;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: block-holder DRIVER READER-COMMAND-LINE\n");
    return 1;
  }
  const zelvo::host::ComApartment apartment;
  const std::optional<zelvo::host::InstalledDriver> installed = zelvo::host::findInstalledDriver(argv[1]);
  if (!installed || !installed->clsidValid) {
    std::fprintf(stderr, "block-holder: no driver \"%s\" with a valid class ID\n", argv[1]);
    return 1;
  }
  Handle block;
  for (int attempt = 1; attempt <= kAttempts && !block; ++attempt) {
    const HRESULT created = createWhileWatching(installed->clsid, block);
    if (SUCCEEDED(created)) {
      std::fprintf(stderr, "block-holder: the driver was created; is a device present?\n");
      return 10;
    }
    if (block)
      std::printf("creation failed: 0x%08lX; block held after %d attempt(s)\n",
                  static_cast<unsigned long>(created), attempt);
  }
  if (!block) {
    std::fprintf(stderr, "block-holder: no status block appeared during %d creations\n", kAttempts);
    return 11;
  }
  const std::optional<DWORD> readerStatus = runReader(argv[2]);
  block.reset();
  if (openBlock()) {
    std::fprintf(stderr, "block-holder: the status block outlived the failed driver object\n");
    return 12;
  }
  if (!readerStatus) {
    std::fprintf(stderr, "block-holder: the reader could not be started or did not end\n");
    return 13;
  }
  std::printf("reader exit status %lu; block released\n", static_cast<unsigned long>(*readerStatus));
  return static_cast<int>(*readerStatus);
}
