#include <cstring>

#include "bench/bare_client.h"

namespace bench {
namespace {

using zelvo::host::ComPtr;

// The machine's last active render endpoint, when it has more than the package device's one.
HRESULT lastRenderEndpoint(ComPtr<IMMDevice>& device) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMMDeviceEnumerator, enumerator.put());
  if (FAILED(result)) return result;
  ComPtr<IMMDeviceCollection> endpoints;
  result = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE,
                                          reinterpret_cast<IMMDeviceCollection**>(endpoints.put()));
  if (FAILED(result)) return result;
  UINT count = 0;
  if (FAILED(result = endpoints->GetCount(&count))) return result;
  if (count < 2) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return endpoints->Item(count - 1, reinterpret_cast<IMMDevice**>(device.put()));
}

HRESULT openStream(IMMDevice& device, DWORD rate, UINT32 frames, ComPtr<IAudioClient>& client) {
  HRESULT result = device.Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.put());
  if (FAILED(result)) return result;
  WAVEFORMATEXTENSIBLE format = stereo32Format(rate);
  const auto duration = static_cast<REFERENCE_TIME>(std::uint64_t{frames} * 10'000'000 / rate);
  return client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                            duration, &format.Format, nullptr);
}

}  // namespace

BareExclusiveClient::~BareExclusiveClient() {
  (void)stop();
  if (event_ != nullptr) (void)CloseHandle(event_);
}

const char* BareExclusiveClient::open(DWORD rate, UINT32 frames, HRESULT& result) {
  if (event_ == nullptr) {
    result = E_OUTOFMEMORY;
    return "CreateEventA";
  }
  ComPtr<IMMDevice> device;
  if (FAILED(result = lastRenderEndpoint(device))) return "finding the client's endpoint";
  if (FAILED(result = openStream(*device.get(), rate, frames, client_))) return "opening the client's stream";
  if (FAILED(result = client_->GetBufferSize(&frames_))) return "GetBufferSize";
  if (FAILED(result = client_->SetEventHandle(event_))) return "SetEventHandle";
  if (FAILED(result = client_->GetService(IID_IAudioRenderClient, render_.put()))) return "GetService";
  silence_.assign(std::size_t{frames_} * frameBytes, 0);
  return nullptr;
}

// Fills and releases the free period: S_OK, S_FALSE when the device has not taken the last one yet
// (an event left from a late period; the driver skips such a wake the same way), or the failure.
HRESULT BareExclusiveClient::releasePeriod() {
  BYTE* data = nullptr;
  const HRESULT got = render_->GetBuffer(frames_, &data);
  if (got == AUDCLNT_E_BUFFER_TOO_LARGE) return S_FALSE;
  if (FAILED(got)) return got;
  std::memcpy(data, silence_.data(), silence_.size());
  return render_->ReleaseBuffer(frames_, 0);
}

HRESULT BareExclusiveClient::begin() {
  const HRESULT primed = releasePeriod();
  return primed != S_OK ? E_FAIL : client_->Start();
}

HRESULT BareExclusiveClient::period(Clock::time_point& woke, bool timed) {
  if (WaitForSingleObject(event_, 2000) != WAIT_OBJECT_0) return S_FALSE;
  if (timed) woke = Clock::now();
  return releasePeriod();
}

void BareExclusiveClient::end() {
  (void)client_->Stop();  // the stream is given up either way
}

}  // namespace bench
