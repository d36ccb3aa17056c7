// init: opens the device for streaming, creates the events, reloads the settings, chooses the bit
// depth, the per-rate tables, the buffer period and the sample rate, publishes the choice in an
// owned status block and starts the service thread.
#include "driver/core/asio_sample.h"
#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/service_thread.h"

namespace {

constexpr ULONGLONG defaultBufferPeriod = 100000;        // 10 ms in 100 ns units
constexpr ULONGLONG bufferPeriodUnitsPerSetting = 1000;  // the settings count 0.1 ms

HANDLE createAutoResetEvent() {
  return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

// Bit k is set for table rate k when both directions have a supported record of it.
DWORD usableRateMask(const CAsioSample& driver) {
  DWORD mask = 0;
  for (std::size_t k = 0; k < driverRateTable.size(); ++k)
    if (driver.rateTables[outputDirection][k].supported && driver.rateTables[inputDirection][k].supported)
      mask |= 1u << k;
  return mask;
}

// The mask bit of a table rate; 0 for a rate outside the table.
DWORD rateBitOf(UINT rate) {
  for (std::size_t k = 0; k < driverRateTable.size(); ++k)
    if (driverRateTable[k] == rate) return 1u << k;
  return 0;
}

// The lowest table rate in the mask, or 0 for an empty mask.
UINT lowestRateOf(DWORD mask) {
  for (std::size_t k = 0; k < driverRateTable.size(); ++k)
    if ((mask & (1u << k)) != 0) return driverRateTable[k];
  return 0;
}

}  // namespace

ASIOBool ASIOMETHODCALLTYPE CAsioSample::init(void* sysHandle) {
  // A second init leaves the object as the first one made it: nothing is created twice.
  if (state >= 2) return ASIOTrue;
  if (FAILED(backend::openStreamingDevice(*this))) {
    lastErrorText = "The Zelvo Audio device is not present or cannot be opened";
    return ASIOFalse;
  }

  for (HANDLE& event : controlEvents) event = createAutoResetEvent();
  watchdogStopEvent = createAutoResetEvent();
  watchdogTimer = CreateWaitableTimerA(nullptr, thisDriverBuild == DriverBuild::wasapi64, nullptr);
  for (HANDLE& event : serviceEvents) event = createAutoResetEvent();
  backend::createSlotEvents(*this);

  loadDriverSettings();
  // The shared settings are this build's while one of its objects owns the block.
  if (isBlockOfThisClass()) {
    // A period the driver cannot honour (outside its shortest and longest buffer) counts as unset.
    const DWORD setting = blockLoad(statusBlock->bufferPeriodSetting);
    const bool honoured = setting >= minimumBufferPeriodSetting && setting <= maximumBufferPeriodSetting;
    bufferPeriod = honoured ? static_cast<ULONGLONG>(setting) * bufferPeriodUnitsPerSetting : 0;
    bitDepthSetting = blockLoad(statusBlock->bitDepthSetting);
    bitDepth = bitDepthSetting;
  }

  const DWORD depthMask = capabilityMask & 0xF;
  if (bitDepthSetting != 0 && (depthBitOf(bitDepthSetting) & depthMask) == 0) {
    bitDepthSetting = 0;
    bitDepth = 0;
  }
  if (bitDepthSetting == 0 || bitDepth == 0) {
    bitDepthSetting = defaultBitDepthTable[depthMask];
    bitDepth = bitDepthSetting;
  }

  // The result only says whether some rate is supported; the choice of rate below covers that.
  (void)backend::buildRateTable(*this, outputDirection);
  (void)backend::buildRateTable(*this, inputDirection);

  // Native DSD streams 32-bit samples at its carrier rate whatever the bit depth in use.
  nativeDsdRateMask = 0;
  for (const NativeDsdRate& row : nativeDsdRates)
    if (findNativeDsdRate(row.hostRate, thisDriverBuild) != nullptr &&
        backend::streamsThirtyTwoBits(*this, row.carrierRate))
      nativeDsdRateMask |= nativeDsdRateBit(row);

  if (bufferPeriod == 0) bufferPeriod = defaultBufferPeriod;
  bufferCount = 2;

  const DWORD usableRates = usableRateMask(*this);
  if (streamSampleRate != 0 && (usableRates & rateBitOf(streamSampleRate)) == 0) {
    streamSampleRate = 0;
    hostSampleRate = 0;
  }
  if (streamSampleRate == 0) {
    streamSampleRate = lowestRateOf(usableRates);
    hostSampleRate = streamSampleRate;
  }

  if (isBlockOwned()) {
    blockStore(statusBlock->currentBuffer, static_cast<DWORD>(bufferPeriod / bufferPeriodUnitsPerSetting));
    blockStore(statusBlock->streamSampleRate, streamSampleRate);
    blockStore(statusBlock->bitDepthInUse, bitDepth);
    setChangeFlag(*statusBlock);
  }

  for (int direction = 0; direction < directionCount; ++direction)
    for (BackendRateRecord& record : rateTables[direction])
      if (record.rate == streamSampleRate) currentRecord[direction] = &record;

  driverOffers = DriverOffers{};
  driverOffers.timeInfo = TRUE;
  driverOffers.ioFormatSelection = TRUE;
  ioFormat = kASIOPCMFormat;

  serviceThread = CreateThread(nullptr, 0, serviceThreadEntry, this, 0, nullptr);
  ackEvent = createAutoResetEvent();
  state = 2;

  if (isBlockOwned()) {
    blockStore(statusBlock->driverState, 2);
    blockStore(statusBlock->supportedBitDepthMask, depthMask);
    blockStore(statusBlock->supportedRateMask, usableRates);
    setChangeFlag(*statusBlock);
  }
  return ASIOTrue;
}
