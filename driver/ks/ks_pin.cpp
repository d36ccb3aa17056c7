// Pin factories of an open filter.
#include "driver/ks/ks_pin.h"

#include <cstring>
#include <new>

#include "driver/ks/ks_filter.h"

namespace {

// The sub-format a WAVEFORMATEX stands for: its extensible sub-format, or the format tag in the
// base GUID of the audio sub-formats.
GUID subFormatOf(const WAVEFORMATEX& format) {
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat;
  GUID subFormat = KSDATAFORMAT_SUBTYPE_PCM;
  subFormat.Data1 = format.wFormatTag;
  return subFormat;
}

bool isWildcard(REFGUID guid) {
  return guid == GUID_NULL;
}

}  // namespace

CKsPin::CKsPin(const CKsFilter& filter, ULONG pinId, HRESULT* result) : filter_(filter), pinId_(pinId) {
  HRESULT status =
      filter.GetProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &pinId_, &dataFlow_, sizeof(dataFlow_));
  if (SUCCEEDED(status))
    status = filter.GetProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, &pinId_, &communication_,
                                sizeof(communication_));
  if (SUCCEEDED(status))
    status = filter.GetPropertyMulti(KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, &pinId_, &rangeItems_);
  if (SUCCEEDED(status)) status = indexRanges();
  *result = status;
}

CKsPin::~CKsPin() {
  ClosePin();
  delete[] reinterpret_cast<BYTE*>(connect_);
  delete[] ranges_;
  delete[] reinterpret_cast<BYTE*>(rangeItems_);
}

HRESULT CKsPin::Instantiate(bool looped) {
  if (connect_ == nullptr) return E_UNEXPECTED;
  ClosePin();
  connect_->Interface.Set = KSINTERFACESETID_Standard;
  connect_->Interface.Id = looped ? KSINTERFACE_STANDARD_LOOPED_STREAMING : KSINTERFACE_STANDARD_STREAMING;
  connect_->Interface.Flags = 0;
  connect_->Medium.Set = KSMEDIUMSETID_Standard;
  connect_->Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
  connect_->Medium.Flags = 0;
  connect_->PinId = pinId_;
  connect_->PinToHandle = nullptr;
  connect_->Priority.PriorityClass = KSPRIORITY_NORMAL;
  connect_->Priority.PrioritySubClass = 1;
  HANDLE pin = nullptr;
  const DWORD error = KsCreatePin(filter_.Handle(), connect_, GENERIC_READ | GENERIC_WRITE, &pin);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  if (pin == nullptr || pin == INVALID_HANDLE_VALUE) return E_FAIL;
  handle_ = pin;
  return S_OK;
}

HRESULT CKsPin::SetState(KSSTATE state) {
  KSPROPERTY request{};
  request.Set = KSPROPSETID_Connection;
  request.Id = KSPROPERTY_CONNECTION_STATE;
  request.Flags = KSPROPERTY_TYPE_SET;
  DWORD returned = 0;
  // The value of a set request travels in the output buffer.
  return SyncIoctl(IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &returned);
}

HRESULT CKsPin::Reset() {
  KSRESET value = KSRESET_BEGIN;
  DWORD returned = 0;
  // The end of the reset is sent whatever the beginning gave: it is what leaves the pin usable.
  (void)SyncIoctl(IOCTL_KS_RESET_STATE, &value, sizeof(value), nullptr, 0, &returned);
  value = KSRESET_END;
  return SyncIoctl(IOCTL_KS_RESET_STATE, &value, sizeof(value), nullptr, 0, &returned);
}

void CKsPin::ClosePin() {
  if (!IsOpen()) return;
  (void)SetState(KSSTATE_STOP);  // the handle is closed either way, which ends the pin
  Close();
}

HRESULT CKsPin::WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) {
  if (!IsOpen()) return E_HANDLE;
  if (DeviceIoControl(handle_, IOCTL_KS_WRITE_STREAM, nullptr, 0, header, header->Size, nullptr, overlapped))
    return S_OK;
  const DWORD error = GetLastError();
  return error == ERROR_IO_PENDING ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT CKsPin::indexRanges() {
  const ULONG count = rangeItems_->Count;
  ranges_ = new (std::nothrow) const KSDATARANGE_AUDIO*[count == 0 ? 1 : count];
  if (ranges_ == nullptr) return E_OUTOFMEMORY;
  const BYTE* base = reinterpret_cast<const BYTE*>(rangeItems_);
  ULONG offset = sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < count; ++i) {
    if (rangeItems_->Size - offset < sizeof(KSDATARANGE)) return E_UNEXPECTED;
    const auto* range = reinterpret_cast<const KSDATARANGE*>(base + offset);
    if (range->FormatSize < sizeof(KSDATARANGE) || range->FormatSize > rangeItems_->Size - offset)
      return E_UNEXPECTED;
    if (range->FormatSize >= sizeof(KSDATARANGE_AUDIO))
      ranges_[rangeCount_++] = reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
    // Each entry starts on an 8-byte boundary.
    offset += (range->FormatSize + 7) & ~ULONG{7};
    if (offset > rangeItems_->Size) offset = rangeItems_->Size;
  }
  return S_OK;
}

bool CKsAudPin::IsFormatSupported(const WAVEFORMATEX& format, DWORD testFlags) const {
  const GUID subFormat = subFormatOf(format);
  for (ULONG i = 0; i < DataRangeCount(); ++i) {
    const KSDATARANGE_AUDIO& range = *DataRange(i);
    const KSDATARANGE& head = range.DataRange;
    if (!(head.MajorFormat == KSDATAFORMAT_TYPE_AUDIO) && !isWildcard(head.MajorFormat)) continue;
    if (!(head.SubFormat == subFormat) && !isWildcard(head.SubFormat)) continue;
    if (!(head.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) && !isWildcard(head.Specifier)) continue;
    if ((testFlags & ksTestBitsPerSample) != 0 && (format.wBitsPerSample < range.MinimumBitsPerSample ||
                                                   format.wBitsPerSample > range.MaximumBitsPerSample))
      continue;
    if ((testFlags & ksTestSampleRate) != 0 && (format.nSamplesPerSec < range.MinimumSampleFrequency ||
                                                format.nSamplesPerSec > range.MaximumSampleFrequency))
      continue;
    return true;
  }
  return false;
}

HRESULT CKsAudPin::SetFormat(const WAVEFORMATEXTENSIBLE& format) {
  constexpr std::size_t formatBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
  BYTE* request = new (std::nothrow) BYTE[sizeof(KSPIN_CONNECT) + formatBytes]();
  if (request == nullptr) return E_OUTOFMEMORY;
  KSDATAFORMAT dataFormat{};
  dataFormat.FormatSize = formatBytes;
  dataFormat.SampleSize = format.Format.nBlockAlign;
  dataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  dataFormat.SubFormat = format.SubFormat;
  dataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  std::memcpy(request + sizeof(KSPIN_CONNECT), &dataFormat, sizeof(dataFormat));
  std::memcpy(request + sizeof(KSPIN_CONNECT) + sizeof(dataFormat), &format, sizeof(format));
  delete[] reinterpret_cast<BYTE*>(connect_);
  connect_ = reinterpret_cast<KSPIN_CONNECT*>(request);
  return S_OK;
}
