// Pin factories of an open filter.
#include "driver/ks/ks_pin.h"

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
  delete[] ranges_;
  delete[] reinterpret_cast<BYTE*>(rangeItems_);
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
