// future, getSamplePosition and outputReady: the optional-feature selectors and what the streaming
// thread publishes.
#include <array>
#include <atomic>

#include "driver/core/asio_sample.h"
#include "driver/core/backend.h"

namespace {

// A kAsioCan... selector and the offer it asks about.
struct OfferQuery {
  LONG selector;
  BOOL DriverOffers::*offer;
};

constexpr std::array<OfferQuery, 8> offerQueries{{
    {kAsioCanInputMonitor, &DriverOffers::inputMonitor},
    {kAsioCanTimeInfo, &DriverOffers::timeInfo},
    {kAsioCanTimeCode, &DriverOffers::timeCode},
    {kAsioCanTransport, &DriverOffers::transport},
    {kAsioCanInputGain, &DriverOffers::inputGain},
    {kAsioCanInputMeter, &DriverOffers::inputMeter},
    {kAsioCanOutputGain, &DriverOffers::outputGain},
    {kAsioCanOutputMeter, &DriverOffers::outputMeter},
}};

ASIOError offered(BOOL offer) {
  return offer ? ASE_SUCCESS : ASE_NotPresent;
}

bool isKnownIoFormat(LONG format) {
  return format == kASIOPCMFormat || format == kASIODSDFormat;
}

}  // namespace

ASIOError ASIOMETHODCALLTYPE CAsioSample::future(LONG selector, void* opt) {
  for (const OfferQuery& query : offerQueries)
    if (query.selector == selector) return offered(driverOffers.*query.offer);
  auto* ioFormatRecord = static_cast<ASIOIoFormat*>(opt);
  switch (selector) {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
      if (!driverOffers.timeCode) return ASE_NotPresent;
      timeCodeReadEnabled = selector == kAsioEnableTimeCodeRead;
      return ASE_SUCCESS;
    case kAsioSetInputMonitor:
    case kAsioTransport:
    case kAsioSetInputGain:
    case kAsioGetInputMeter:
    case kAsioSetOutputGain:
    case kAsioGetOutputMeter:
      return ASE_NotPresent;
    case kAsioSetIoFormat:
      if (!driverOffers.ioFormatSelection) return ASE_NotPresent;
      if (ioFormatRecord == nullptr) return ASE_InvalidParameter;
      if (!isKnownIoFormat(ioFormatRecord->FormatType)) {
        ioFormatRecord->FormatType = kASIOFormatInvalid;
        return ASE_NotPresent;
      }
      ioFormat = ioFormatRecord->FormatType;
      return ASE_SUCCESS;
    case kAsioGetIoFormat:
      if (!driverOffers.ioFormatSelection) return ASE_NotPresent;
      if (ioFormatRecord == nullptr) return ASE_InvalidParameter;
      ioFormatRecord->FormatType = isKnownIoFormat(ioFormat) ? ioFormat : kASIOFormatInvalid;
      return isKnownIoFormat(ioFormat) ? ASE_SUCCESS : ASE_NotPresent;
    case kAsioCanDoIoFormat:
      return offered(driverOffers.ioFormatSelection);
    default:
      return ASE_InvalidParameter;
  }
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
  if (channelCheck() != ASE_OK) return ASE_NotPresent;
  const ULONGLONG position =
      std::atomic_ref<ULONGLONG>(publishedSamplePosition).load(std::memory_order_acquire);
  const ULONGLONG systemTime =
      std::atomic_ref<ULONGLONG>(publishedSystemTime).load(std::memory_order_acquire);
  if (sPos != nullptr) {
    sPos->hi = static_cast<ULONG>(position >> 32);
    sPos->lo = static_cast<ULONG>(position);
  }
  if (tStamp != nullptr) {
    tStamp->hi = static_cast<ULONG>(systemTime >> 32);
    tStamp->lo = static_cast<ULONG>(systemTime);
  }
  return ASE_OK;
}

// While running, the back end takes the host's half (the 32-bit build copies it into its packet).
ASIOError ASIOMETHODCALLTYPE CAsioSample::outputReady() {
  (void)backend::outputReady(*this);  // always ASE_OK
  return ASE_OK;
}
