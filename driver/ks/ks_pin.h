// CKsPin and CKsAudPin: one pin factory of an open filter, with what the filter reports about it
// (data flow, communication, data ranges), and the pin created from it on the device (its handle is
// the CKsIrpTarget's). A pin object is owned by its filter; a created pin's handle is closed by
// ClosePin or when the object is deleted.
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

  // Creates the pin on the filter (KsCreatePin) with the connection request SetFormat built, for
  // standard or looped streaming, read and write access. A pin created before is closed first.
  HRESULT Instantiate(bool looped);
  // A synchronous KSPROPERTY_CONNECTION_STATE set request.
  HRESULT SetState(KSSTATE state);
  // IOCTL_KS_RESET_STATE with KSRESET_BEGIN, then KSRESET_END; the result of the second.
  HRESULT Reset();
  // For a created pin: stops it (which completes its queued requests) and closes its handle.
  void ClosePin();
  // Queues one IOCTL_KS_WRITE_STREAM request; the header and overlapped (with its event) stay the
  // caller's and untouched until the event is set. Pending counts as success.
  HRESULT WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped);

 protected:
  const CKsFilter& filter_;
  KSPIN_CONNECT* connect_ = nullptr;  // owned (new[]): the connection request, its data format after it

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

  // The connection request for format, as a KSDATAFORMAT_SPECIFIER_WAVEFORMATEX data format;
  // E_OUTOFMEMORY when it cannot be allocated.
  HRESULT SetFormat(const WAVEFORMATEXTENSIBLE& format);
};
