#include <cstring>
#include <string>
#include <vector>

#include "bench/bare_client.h"

namespace bench {
namespace {

constexpr ULONG frameBytesOfStereo32 = 8;

// The connection request of a 32-bit stereo render pin (pin 0, the filter's sink) at rate.
struct PinConnection {
  KSPIN_CONNECT connect;
  KSDATAFORMAT dataFormat;
  WAVEFORMATEXTENSIBLE wave;
};

PinConnection renderConnection(DWORD rate) {
  PinConnection request{};
  request.connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  request.connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  request.connect.PinId = 0;
  request.connect.Priority.PriorityClass = KSPRIORITY_NORMAL;
  request.connect.Priority.PrioritySubClass = 1;
  KSDATAFORMAT& format = request.dataFormat;
  format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
  format.SampleSize = frameBytesOfStereo32;
  format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  request.wave = stereo32Format(rate);
  return request;
}

// The device path of the machine's first KS audio filter, empty when it has none.
std::string firstAudioFilter() {
  HDEVINFO set =
      SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::string path;
  SP_DEVICE_INTERFACE_DATA filter{};
  filter.cbSize = sizeof(filter);
  DWORD size = 0;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, 0, &filter) &&
      !SetupDiGetDeviceInterfaceDetailA(set, &filter, nullptr, 0, &size, nullptr) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    std::vector<BYTE> storage(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &filter, detail, size, nullptr, nullptr))
      path = detail->DevicePath;
  }
  (void)SetupDiDestroyDeviceInfoList(set);  // the path is copied
  return path;
}

}  // namespace

BareKsClient::~BareKsClient() {
  (void)stop();
  for (Packet& packet : ring_)
    if (packet.overlapped.hEvent != nullptr) (void)CloseHandle(packet.overlapped.hEvent);
  if (pin_ != nullptr) (void)CloseHandle(pin_);
  if (filter_ != INVALID_HANDLE_VALUE) (void)CloseHandle(filter_);
}

const char* BareKsClient::open(DWORD rate, UINT32 frames, HRESULT& result) {
  const std::string path = firstAudioFilter();
  if (path.empty()) {
    result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return "finding the client's filter";
  }
  filter_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (filter_ == INVALID_HANDLE_VALUE) {
    result = HRESULT_FROM_WIN32(GetLastError());
    return "opening the client's filter";
  }
  PinConnection request = renderConnection(rate);
  if (const DWORD error = KsCreatePin(filter_, &request.connect, GENERIC_WRITE, &pin_);
      error != ERROR_SUCCESS) {
    pin_ = nullptr;
    result = HRESULT_FROM_WIN32(error);
    return "KsCreatePin";
  }
  silence_.assign(std::size_t{frames} * frameBytes, 0);
  for (Packet& packet : ring_) {
    packet.block.assign(silence_.size(), 0);
    if ((packet.overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr)) == nullptr) {
      result = E_OUTOFMEMORY;
      return "CreateEventA";
    }
  }
  return nullptr;
}

// One state change, waited for.
DWORD BareKsClient::setState(KSSTATE state) {
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;
  if (!DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &bytes,
                       &overlapped)) {
    error = GetLastError();
    if (error == ERROR_IO_PENDING)
      error = GetOverlappedResult(pin_, &overlapped, &bytes, TRUE) ? ERROR_SUCCESS : GetLastError();
  }
  (void)CloseHandle(overlapped.hEvent);  // the request has ended
  return error;
}

// Queues a packet of one period: ERROR_IO_PENDING when the pin took it.
DWORD BareKsClient::queue(Packet& packet) {
  packet.header = {};
  packet.header.Size = sizeof(KSSTREAM_HEADER);
  packet.header.PresentationTime.Numerator = packet.header.PresentationTime.Denominator = 1;
  packet.header.FrameExtent = packet.header.DataUsed = static_cast<ULONG>(packet.block.size());
  packet.header.Data = packet.block.data();
  HANDLE event = packet.overlapped.hEvent;
  packet.overlapped = {};
  packet.overlapped.hEvent = event;
  if (DeviceIoControl(pin_, IOCTL_KS_WRITE_STREAM, nullptr, 0, &packet.header, packet.header.Size, nullptr,
                      &packet.overlapped))
    return ERROR_SUCCESS;
  return GetLastError();
}

HRESULT BareKsClient::begin() {
  for (const KSSTATE step : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
    if (const DWORD error = setState(step); error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  for (Packet& packet : ring_)
    if (const DWORD error = queue(packet); error != ERROR_IO_PENDING) return HRESULT_FROM_WIN32(error);
  const DWORD error = setState(KSSTATE_RUN);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT BareKsClient::period(Clock::time_point& woke, bool timed) {
  Packet& packet = ring_[due_];
  if (WaitForSingleObject(packet.overlapped.hEvent, 2000) != WAIT_OBJECT_0) return S_FALSE;
  if (timed) woke = Clock::now();
  std::memcpy(packet.block.data(), silence_.data(), silence_.size());
  if (const DWORD error = queue(packet); error != ERROR_IO_PENDING) return HRESULT_FROM_WIN32(error);
  due_ = (due_ + 1) % ring_.size();
  return S_OK;
}

void BareKsClient::end() {
  // Stopping completes every packet still queued; the pin is given up either way.
  for (const KSSTATE step : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}) (void)setState(step);
}

}  // namespace bench
