// The simulated endpoint's IAudioClient: the shared-mode mix format and the exclusive-mode format
// test answer from the endpoint's profile; the stream calls (endpoint_audio_stream.cpp) are those
// of its exclusive-mode stream (endpoint_stream.h).
#pragma once

#include "sim/devices/endpoint_com.h"
#include "sim/devices/endpoint_profile.h"
#include "sim/devices/endpoint_stream.h"

namespace zw::sim::endpoint {

class AudioClient : public ComObject<IAudioClient> {
 public:
  explicit AudioClient(EndpointConfig config);

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                       REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                       const WAVEFORMATEX* format, LPCGUID audioSessionGuid) override;
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* bufferFrames) override;
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* paddingFrames) override;
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                              WAVEFORMATEX** closestMatch) override;
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override;
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                            REFERENCE_TIME* minimumPeriod) override;
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override;
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override;

 private:
  const EndpointConfig config;
  Stream stream{config};
};

// True when the endpoint takes the format in exclusive mode.
bool acceptsExclusive(const EndpointConfig& config, const WAVEFORMATEX& format);

}  // namespace zw::sim::endpoint
