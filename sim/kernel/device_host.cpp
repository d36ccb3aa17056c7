// A test device's user-mode side: finding the device, its requests and its record reads.
#include "sim/kernel/device_host.h"

#include <cstring>
#include <vector>

namespace zw::sim::kernel {
namespace {

constexpr DWORD readBytes = 4u << 20;
constexpr int readsPending = 4;

}  // namespace

std::string interfacePath(const GUID& category) {
  const HDEVINFO set =
      SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  std::string path;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &category, 0, &data)) {
    std::vector<BYTE> buffer(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 2 * MAX_PATH);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(*detail);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                         nullptr))
      path = detail->DevicePath;
  }
  (void)SetupDiDestroyDeviceInfoList(set);  // the path has been read
  return path;
}

HANDLE openInterface(const GUID& category) {
  const std::string path = interfacePath(category);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

DWORD deviceRequest(HANDLE device, DWORD code, const void* input, DWORD inputBytes, void* output,
                    DWORD outputBytes, DWORD* bytesReturned) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return GetLastError();
  DWORD bytes = 0;
  BOOL done = DeviceIoControl(device, code, const_cast<void*>(input), inputBytes, output, outputBytes, &bytes,
                              &overlapped);
  if (!done && GetLastError() == ERROR_IO_PENDING)
    done = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
  const DWORD error = done ? ERROR_SUCCESS : GetLastError();
  if (bytesReturned != nullptr) *bytesReturned = bytes;
  (void)CloseHandle(overlapped.hEvent);
  return error;
}

std::string readRecords(HANDLE device, DWORD code, const RecordHandler& play) {
  struct Read {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(readBytes);
  };
  std::vector<Read> reads(readsPending);
  const auto queue = [&](Read& read) {
    read.overlapped = {};
    read.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return read.overlapped.hEvent != nullptr && (DeviceIoControl(device, code, nullptr, 0, read.buffer.data(),
                                                                 readBytes, nullptr, &read.overlapped) ||
                                                 GetLastError() == ERROR_IO_PENDING);
  };
  for (Read& read : reads)
    if (!queue(read)) return "the device refused a record read, error " + std::to_string(GetLastError());
  // The device completes reads in the order they were queued.
  for (std::size_t next = 0;; next = (next + 1) % reads.size()) {
    Read& read = reads[next];
    DWORD bytes = 0;
    const BOOL done = GetOverlappedResult(device, &read.overlapped, &bytes, TRUE);
    (void)CloseHandle(read.overlapped.hEvent);
    if (!done) return "a record read failed, error " + std::to_string(GetLastError());
    for (DWORD at = 0; at + sizeof(RecordEvent) <= bytes;) {
      RecordEvent event;
      std::memcpy(&event, read.buffer.data() + at, sizeof(event));
      if (event.size < sizeof(event) || at + event.size > bytes) return "a malformed record event";
      play(event,
           std::span<const uint8_t>(read.buffer.data() + at + sizeof(event), event.size - sizeof(event)));
      at += paddedEventSize(event.size);
    }
    if (!queue(read)) return "the device refused a record read, error " + std::to_string(GetLastError());
  }
}

}  // namespace zw::sim::kernel
