// The raw KS client of the pin rule tests.
#include "tests/ks/ks_pin_client.h"

#include <cstdio>
#include <cstring>

namespace zelvo::test {

void OwnedHandle::reset(HANDLE next) {
  if (valid()) (void)CloseHandle(handle);  // nothing to do about a failed close in a test
  handle = next;
}

PinConnection standardConnection(DWORD rate) {
  PinConnection request{};
  request.connect.Interface.Set = KSINTERFACESETID_Standard;
  request.connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
  request.connect.Medium.Set = KSMEDIUMSETID_Standard;
  request.connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
  request.connect.PinId = 0;
  request.connect.Priority.PriorityClass = KSPRIORITY_NORMAL;
  request.connect.Priority.PrioritySubClass = 1;
  request.dataFormat.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
  request.dataFormat.SampleSize = 4;
  request.dataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  request.dataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  request.dataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  WAVEFORMATEXTENSIBLE& wave = request.wave;
  wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave.Format.nChannels = 2;
  wave.Format.nSamplesPerSec = rate;
  wave.Format.wBitsPerSample = 16;
  wave.Format.nBlockAlign = 4;
  wave.Format.nAvgBytesPerSec = 4 * rate;
  wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wave.Samples.wValidBitsPerSample = 16;
  wave.dwChannelMask = 0x3;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return request;
}

KsPinClient::KsPinClient() {
  char path[160];
  std::snprintf(path, sizeof(path),
                "\\\\?\\usb#vid_%04x&pid_%04x&mi_01#8&2f1e0a7c&0&0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}"
                "\\global",
                unsigned{ZELVO_USB_VID}, unsigned{ZELVO_USB_PID1});
  filter.reset(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  EXPECT_TRUE(filter.valid()) << "the device's filter does not open: " << GetLastError();
}

DWORD KsPinClient::createPin(PinConnection request) {
  HANDLE created = nullptr;
  const DWORD error = KsCreatePin(filter.get(), &request.connect, GENERIC_READ | GENERIC_WRITE, &created);
  if (error == ERROR_SUCCESS) pin.reset(created);
  return error;
}

namespace {

// One request on the pin, waited for as an overlapped request, whether it pends or not.
DWORD waitedRequest(HANDLE pin, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize) {
  OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD bytes = 0;
  if (DeviceIoControl(pin, code, input, inputSize, output, outputSize, &bytes, &overlapped))
    return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) return error;
  return GetOverlappedResult(pin, &overlapped, &bytes, TRUE) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

DWORD KsPinClient::filterProperty(const GUID& set, ULONG id, std::vector<BYTE>& value) {
  KSPROPERTY request{set, id, KSPROPERTY_TYPE_GET};
  return waitedRequest(filter.get(), IOCTL_KS_PROPERTY, &request, sizeof(request), value.data(),
                       static_cast<DWORD>(value.size()));
}

DWORD KsPinClient::setState(KSSTATE state) {
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  return waitedRequest(pin.get(), IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state));
}

KSSTATE KsPinClient::state() {
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
  KSSTATE value = KSSTATE_RUN;
  EXPECT_EQ(waitedRequest(pin.get(), IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value)),
            ERROR_SUCCESS);
  return value;
}

void KsPinClient::run() {
  for (const KSSTATE step : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN})
    EXPECT_EQ(setState(step), ERROR_SUCCESS);
}

void KsPinClient::stop() {
  for (const KSSTATE step : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP})
    EXPECT_EQ(setState(step), ERROR_SUCCESS);
}

DWORD KsPinClient::queue(ClientPacket& packet) {
  packet.header.Size = sizeof(KSSTREAM_HEADER);
  packet.header.PresentationTime.Numerator = packet.header.PresentationTime.Denominator = 1;
  packet.header.FrameExtent = packet.header.DataUsed = static_cast<ULONG>(packet.block.size());
  packet.header.Data = packet.block.data();
  packet.overlapped = OVERLAPPED{};
  packet.overlapped.hEvent = packet.event.get();
  if (DeviceIoControl(pin.get(), IOCTL_KS_WRITE_STREAM, nullptr, 0, &packet.header, packet.header.Size,
                      nullptr, &packet.overlapped))
    return ERROR_SUCCESS;
  return GetLastError();
}

std::vector<ClientPacket> numberedPackets(std::size_t count, std::size_t frames) {
  std::vector<ClientPacket> packets(count);
  for (std::size_t k = 0; k < count; ++k) packets[k].block.assign(frames * 4, static_cast<BYTE>(k + 1));
  return packets;
}

}  // namespace zelvo::test
