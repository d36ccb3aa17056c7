// The IASIO queries a host makes before it creates buffers: identity, channels, latencies, buffer
// sizes, sample rates, the clock source and the channel descriptions.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/core/asio_sample.h"
#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/com_ref.h"
#include "driver/core/stream_threads.h"
#include "driver/core/text_copy.h"

namespace {

constexpr LONG driverVersion = 2;
// Hosts pass the 124-byte message field of their driver information record.
constexpr std::size_t errorMessageSize = 124;

// The record of a rate in one direction's table, or null.
BackendRateRecord* findRecord(CAsioSample& driver, int direction, UINT rate) {
  for (BackendRateRecord& record : driver.rateTables[direction])
    if (record.rate == rate) return &record;
  return nullptr;
}

// The host's rate as a whole number of Hz; false for a value no table rate can equal (negative,
// not a number, or beyond 32 bits), which is refused like any rate outside the table.
bool truncateRate(ASIOSampleRate rate, UINT& truncated) {
  if (!(rate >= 0.0 && rate < 4294967296.0)) return false;
  truncated = static_cast<UINT>(rate);
  return true;
}

UINT channelsOf(const BackendRateRecord* record) {
  return record != nullptr ? record->channelCount : 0;
}

// Copies source into an ASIO string field, cut to 31 characters and terminated.
void copyAsioName(char* destination, const char* source) {
  copyTruncated(destination, asioNameLength, source);
}

}  // namespace

ASIOError CAsioSample::channelCheck() {
  return getChannels(nullptr, nullptr);
}

UINT CAsioSample::streamRateFor(UINT hostRate) const {
  const NativeDsdRate* dsd = findNativeDsdRate(hostRate, thisDriverBuild);
  return dsd != nullptr ? dsd->carrierRate : hostRate;
}

void ASIOMETHODCALLTYPE CAsioSample::getDriverName(char* name) {
  if (name != nullptr) copyAsioName(name, driverName);
}

LONG ASIOMETHODCALLTYPE CAsioSample::getDriverVersion() {
  return driverVersion;
}

// What the last failure was, or an empty string when nothing failed.
void ASIOMETHODCALLTYPE CAsioSample::getErrorMessage(char* string) {
  if (string != nullptr)
    copyTruncated(string, errorMessageSize, lastErrorText != nullptr ? lastErrorText : "");
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getChannels(LONG* numInputChannels, LONG* numOutputChannels) {
  const UINT inputs = channelsOf(currentRecord[inputDirection]);
  const UINT outputs = channelsOf(currentRecord[outputDirection]);
  if (numInputChannels != nullptr) *numInputChannels = static_cast<LONG>(inputs);
  if (numOutputChannels != nullptr) *numOutputChannels = static_cast<LONG>(outputs);
  return inputs == 0 && outputs == 0 ? ASE_NotPresent : ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getLatencies(LONG* inputLatency, LONG* outputLatency) {
  const ASIOError check = channelCheck();
  if (check != ASE_OK) {
    if (inputLatency != nullptr) *inputLatency = 0;
    if (outputLatency != nullptr) *outputLatency = 0;
    return check;
  }
  // In the host's samples. With buffers, prepared or running, the host's buffer size: nothing the host
  // writes plays sooner. Otherwise the period; at a native DSD rate each of its carrier frames holds
  // 32 of the host's one-bit samples.
  ULONGLONG frames = 0;
  if (state >= 3) {
    frames = static_cast<ULONGLONG>(hostBufferSize);
  } else {
    if (streamSampleRate == 44100)
      frames = bufferPeriod * 44 / 10000;
    else
      frames = static_cast<ULONGLONG>(streamSampleRate) * bufferPeriod / 10000000;
    if (findNativeDsdRate(hostSampleRate, thisDriverBuild) != nullptr) frames *= dsdBitsPerCarrierSample;
  }
  if (inputLatency != nullptr) *inputLatency = static_cast<LONG>(frames);
  if (outputLatency != nullptr) *outputLatency = static_cast<LONG>((bufferCount - 1) * frames);
  return ASE_OK;
}

void CAsioSample::bufferSizeLimits(LONG& minimum, LONG& maximum, LONG& preferred, LONG& granularity) const {
  const UINT rate = streamSampleRate;
  minimum = static_cast<LONG>(rate * 2.0 / 1000.0);
  // 600 ms; in the 64-bit build 500 ms, the longest buffer an event-driven exclusive stream takes.
  const double longestMilliseconds = thisDriverBuild == DriverBuild::wasapi64 ? 500.0 : 600.0;
  maximum = static_cast<LONG>(rate * longestMilliseconds / 1000.0);
  preferred = static_cast<LONG>(static_cast<ULONGLONG>(rate) * bufferPeriod / 10000000);
  granularity = static_cast<LONG>(rate / 1000);
  if (const NativeDsdRate* dsd = findNativeDsdRate(hostSampleRate, thisDriverBuild)) {
    minimum = dsd->minimumSize;
    maximum = dsd->maximumSize[thisDriverBuild];
    preferred = dsd->preferredSize[thisDriverBuild];
    granularity = dsd->granularity;
  }
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                                        LONG* granularity) {
  const ASIOError check = channelCheck();
  if (check != ASE_OK) return check;
  LONG minimum = 0;
  LONG maximum = 0;
  LONG preferred = 0;
  LONG step = 0;
  bufferSizeLimits(minimum, maximum, preferred, step);
  if (minSize != nullptr) *minSize = minimum;
  if (maxSize != nullptr) *maxSize = maximum;
  if (preferredSize != nullptr) *preferredSize = preferred;
  if (granularity != nullptr) *granularity = step;
  return ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::canSampleRate(ASIOSampleRate sampleRate) {
  UINT rate = 0;
  if (const NativeDsdRate* dsd = matchNativeDsdRate(sampleRate, thisDriverBuild)) {
    // The object's own probe decides, whoever owns the block: without a way to switch the device
    // into its DSD mode DSD bits would play as PCM noise, and the stream needs 32-bit samples at the
    // carrier rate itself, not at just any rate.
    if ((capabilityMask & depthBit32) == 0 || (nativeDsdRateMask & nativeDsdRateBit(*dsd)) == 0 ||
        !canSendVendorCommands())
      return ASE_NoClock;
    rate = dsd->carrierRate;
  } else if (!truncateRate(sampleRate, rate)) {
    return ASE_NotPresent;
  }
  UINT counts = 0;
  for (int direction = 0; direction < directionCount; ++direction) {
    const BackendRateRecord* record = findRecord(*this, direction, rate);
    if (record != nullptr && record->supported) counts += record->channelCount;
  }
  return counts == 0 ? ASE_NotPresent : ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getSampleRate(ASIOSampleRate* sampleRate) {
  const ASIOError check = channelCheck();
  if (check != ASE_OK) return check;
  if (sampleRate == nullptr) return ASE_OK;
  if (streamSampleRate == 0) {
    *sampleRate = 0.0;
    return ASE_NoClock;
  }
  *sampleRate = static_cast<ASIOSampleRate>(reportedSampleRate());
  return ASE_OK;
}

UINT CAsioSample::reportedSampleRate() const {
  const UINT hostRate = stream_threads::loadShared(hostSampleRate);
  if (findNativeDsdRate(hostRate, thisDriverBuild) != nullptr) return hostRate;
  return stream_threads::loadShared(streamSampleRate);
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::setSampleRate(ASIOSampleRate sampleRate) {
  const ASIOError accepted = canSampleRate(sampleRate);
  if (accepted != ASE_OK) return accepted;
  UINT rate = 0;
  (void)truncateRate(sampleRate, rate);  // canSampleRate accepted it, so it is in range
  const bool changed = rate != hostSampleRate;
  // The streaming thread reports the rate through sampleRateDidChange.
  stream_threads::storeShared(hostSampleRate, rate);
  // A native DSD visit set 32 bits (getChannelInfo); PCM rates use the setting's depth again.
  if (findNativeDsdRate(hostSampleRate, thisDriverBuild) == nullptr && bitDepth != bitDepthSetting)
    useBitDepth(bitDepthSetting);
  const UINT newStreamRate = streamRateFor(hostSampleRate);
  if (newStreamRate == streamSampleRate && !changed) return ASE_OK;

  // The streaming thread reads the stream rate and the flag while it runs.
  std::atomic_ref<UINT>(streamSampleRate).store(newStreamRate, std::memory_order_release);
  // Only the owner publishes its rate: the block shows the owner's stream.
  if (isBlockOwned()) {
    blockStore(statusBlock->streamSampleRate, streamSampleRate);
    setChangeFlag(*statusBlock);
  }
  for (int direction = 0; direction < directionCount; ++direction)
    if (BackendRateRecord* record = findRecord(*this, direction, streamSampleRate))
      currentRecord[direction] = record;
  // Open streams keep the old rate until the host, answering the reset request, re-creates its buffers.
  // Every write is done before the host is called, and a host that gives up its last reference in a
  // callback gets the object destroyed once this call is done with it.
  std::atomic_ref<BOOL>(rateChanged).store(1, std::memory_order_release);
  ComRef<IASIO> keepAlive;
  keepAlive.hold(this);
  if (hostCallbacks.sampleRateDidChange != nullptr)
    hostCallbacks.sampleRateDidChange(static_cast<ASIOSampleRate>(reportedSampleRate()));
  if (hostCallbacks.asioMessage != nullptr)
    (void)hostCallbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);  // the answer is not needed
  return ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getClockSources(ASIOClockSource* clocks, LONG* numSources) {
  const ASIOError check = channelCheck();
  if (check != ASE_OK) return check;
  if (numSources == nullptr || (*numSources > 0 && clocks == nullptr)) return ASE_InvalidParameter;
  if (*numSources > 0) {
    clocks[0].index = internalClockIndex;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    // The name with its terminator; the rest of the field keeps what the host had there.
    std::memcpy(clocks[0].name, internalClockName, std::strlen(internalClockName) + 1);
  }
  *numSources = 1;
  return ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::setClockSource(LONG reference) {
  if (channelCheck() != ASE_OK || reference > 1) return ASE_NotPresent;
  return ASE_OK;
}

void CAsioSample::useBitDepth(DWORD depth) {
  bitDepth = depth;
  if (isBlockOwned()) {  // only the owner publishes the depth its stream uses
    blockStore(statusBlock->bitDepthInUse, depth);
    setChangeFlag(*statusBlock);
  }
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::getChannelInfo(ASIOChannelInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  LONG inputs = 0;
  LONG outputs = 0;
  const ASIOError check = getChannels(&inputs, &outputs);
  if (check != ASE_OK) return check;
  const int direction = info->isInput != 0 ? inputDirection : outputDirection;
  const LONG count = direction == inputDirection ? inputs : outputs;
  if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
  if (currentRecord[direction] == nullptr) return ASE_NotPresent;

  backend::describeChannel(*this, direction, info->channel, info->isActive, info->channelGroup);
  const bool atDsdRate = findNativeDsdRate(hostSampleRate, thisDriverBuild) != nullptr;
  info->type = channelSampleType(atDsdRate, bitDepth, container24In32 != 0);
  if (atDsdRate) useBitDepth(32);
  char name[sizeof(driverName) + 8];
  std::snprintf(name, sizeof(name), "%s_%s_%s", driverName, direction == inputDirection ? "IN" : "OUT",
                info->channel == 0 ? "L" : "R");
  copyAsioName(info->name, name);
  return ASE_OK;
}
