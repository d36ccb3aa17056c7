// CKsPin and CKsAudPin: one pin factory of an open filter, with what the filter reports about it
// (data flow, communication, data ranges). A pin object is owned by its filter; the pin handle it
// gets once created on the device is closed when the object is deleted.
#pragma once

#include "driver/ks/ks_irp_target.h"

class CKsFilter;

// Test flags of CKsAudPin::IsFormatSupported.
inline constexpr DWORD ksTestBitsPerSample = 4;  // wBitsPerSample within the range's bits
inline constexpr DWORD ksTestSampleRate = 8;     // nSamplesPerSec within the range's frequencies

class CKsPin : public CKsIrpTarget {
 public:
  // Reads the pin factory's data flow, communication and data ranges; result is negative when
  // any of them cannot be read.
  CKsPin(const CKsFilter& filter, ULONG pinId, HRESULT* result);
  ~CKsPin() override;

  ULONG PinId() const { return pinId_; }
  KSPIN_DATAFLOW DataFlow() const { return dataFlow_; }
  KSPIN_COMMUNICATION Communication() const { return communication_; }

  // The pin's audio data ranges (entries of at least a KSDATARANGE_AUDIO), in the order reported.
  ULONG DataRangeCount() const { return rangeCount_; }
  const KSDATARANGE_AUDIO* DataRange(ULONG index) const { return ranges_[index]; }

 protected:
  const CKsFilter& filter_;

 private:
  // Collects the audio entries of rangeItems_ into ranges_.
  HRESULT indexRanges();

  ULONG pinId_;
  KSPIN_DATAFLOW dataFlow_ = KSPIN_DATAFLOW_IN;
  KSPIN_COMMUNICATION communication_ = KSPIN_COMMUNICATION_NONE;
  KSMULTIPLE_ITEM* rangeItems_ = nullptr;       // owned: the answer to the data range request
  const KSDATARANGE_AUDIO** ranges_ = nullptr;  // owned array of pointers into rangeItems_
  ULONG rangeCount_ = 0;
};

class CKsAudPin : public CKsPin {
 public:
  using CKsPin::CKsPin;

  // True when one of the audio data ranges (major format audio or wildcard, sub-format equal to
  // the format's or wildcard, specifier WAVEFORMATEX or wildcard) covers the fields testFlags name.
  bool IsFormatSupported(const WAVEFORMATEX& format, DWORD testFlags) const;
};
