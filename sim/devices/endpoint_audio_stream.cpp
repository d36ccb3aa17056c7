// The stream calls of the simulated endpoint's audio client: each is the stream's own.
#include "sim/devices/endpoint_audio_client.h"
#include "sim/devices/endpoint_render_client.h"

namespace zw::sim::endpoint {

HRESULT STDMETHODCALLTYPE AudioClient::Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                                  REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                                  const WAVEFORMATEX* format, LPCGUID audioSessionGuid) {
  // The session GUID groups streams for volume control, which the device does not have.
  return stream.initialize(shareMode, streamFlags, bufferDuration, periodicity, format);
}
HRESULT STDMETHODCALLTYPE AudioClient::GetBufferSize(UINT32* bufferFrames) {
  return stream.bufferSize(bufferFrames);
}
HRESULT STDMETHODCALLTYPE AudioClient::GetStreamLatency(REFERENCE_TIME* latency) {
  return stream.latency(latency);
}
HRESULT STDMETHODCALLTYPE AudioClient::GetCurrentPadding(UINT32* paddingFrames) {
  return stream.padding(paddingFrames);
}
HRESULT STDMETHODCALLTYPE AudioClient::Start() {
  return stream.start();
}
HRESULT STDMETHODCALLTYPE AudioClient::Stop() {
  return stream.stop();
}
HRESULT STDMETHODCALLTYPE AudioClient::Reset() {
  return stream.reset();
}
HRESULT STDMETHODCALLTYPE AudioClient::SetEventHandle(HANDLE event) {
  return stream.setEventHandle(event);
}
HRESULT STDMETHODCALLTYPE AudioClient::GetService(REFIID iid, void** service) {
  if (service == nullptr) return E_POINTER;
  *service = nullptr;
  if (const HRESULT available = stream.serviceAvailable(); FAILED(available)) return available;
  if (!IsEqualIID(iid, __uuidof(IAudioRenderClient))) return E_NOINTERFACE;
  return handOut(new RenderClient(this, stream), iid, service);
}

}  // namespace zw::sim::endpoint
