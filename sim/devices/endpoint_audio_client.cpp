// The simulated endpoint's audio client: format answers from the profile.
#include "sim/devices/endpoint_audio_client.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zw::sim::endpoint {
namespace {

WAVEFORMATEXTENSIBLE mixFormat(const EndpointConfig& config) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = config.mixRate;
  format.Format.wBitsPerSample = 32;
  format.Format.nBlockAlign = 8;
  format.Format.nAvgBytesPerSec = 8 * config.mixRate;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return format;
}

// The sample form of a PCM format, or false for anything that is not PCM.
bool pcmForm(const WAVEFORMATEX& format, SampleForm& form) {
  if (format.wFormatTag == WAVE_FORMAT_PCM) {
    form = {format.wBitsPerSample, format.wBitsPerSample};
    return true;
  }
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
      format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
    return false;
  const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
  if (!IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return false;
  form = {format.wBitsPerSample, extensible.Samples.wValidBitsPerSample};
  return true;
}

bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEXTENSIBLE& b) {
  if (a.wFormatTag != WAVE_FORMAT_EXTENSIBLE || a.cbSize < b.Format.cbSize) return false;
  return std::memcmp(&a, &b, sizeof(b)) == 0;
}

}  // namespace

bool acceptsExclusive(const EndpointConfig& config, const WAVEFORMATEX& format) {
  SampleForm form{};
  if (!pcmForm(format, form)) return false;
  if (format.nChannels != 2 && !(format.nChannels == 1 && config.monoAccepted)) return false;
  if (form.containerBits % 8 != 0 || format.nBlockAlign != format.nChannels * form.containerBits / 8)
    return false;
  if (format.nAvgBytesPerSec != format.nBlockAlign * format.nSamplesPerSec) return false;
  const std::vector<SampleForm>& forms = formsAt(config, format.nSamplesPerSec);
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

AudioClient::AudioClient(EndpointConfig config) : config(std::move(config)) {}

HRESULT STDMETHODCALLTYPE AudioClient::IsFormatSupported(AUDCLNT_SHAREMODE shareMode,
                                                         const WAVEFORMATEX* format,
                                                         WAVEFORMATEX** closestMatch) {
  if (format == nullptr) return E_POINTER;
  if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
    if (closestMatch != nullptr) *closestMatch = nullptr;
    return acceptsExclusive(config, *format) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  if (shareMode != AUDCLNT_SHAREMODE_SHARED) return E_INVALIDARG;
  if (closestMatch == nullptr) return E_POINTER;
  *closestMatch = nullptr;
  const WAVEFORMATEXTENSIBLE mix = mixFormat(config);
  if (sameFormat(*format, mix)) return S_OK;
  // Shared mode offers its mix format instead.
  auto* offer = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(mix)));
  if (offer == nullptr) return E_OUTOFMEMORY;
  *offer = mix;
  *closestMatch = &offer->Format;
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE AudioClient::GetMixFormat(WAVEFORMATEX** format) {
  if (format == nullptr) return E_POINTER;
  auto* mix = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
  if (mix == nullptr) return E_OUTOFMEMORY;
  *mix = mixFormat(config);
  *format = &mix->Format;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioClient::GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                                       REFERENCE_TIME* minimumPeriod) {
  if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
  if (defaultPeriod != nullptr) *defaultPeriod = config.defaultPeriod;
  if (minimumPeriod != nullptr) *minimumPeriod = config.minimumPeriod;
  return S_OK;
}

}  // namespace zw::sim::endpoint
