// The streaming thread (commands, the period loop, the buffer switches) and the period's copy from
// the host's halves into the endpoint.
#include <array>
#include <cstring>

#include "driver/core/sample_copy.h"
#include "driver/core/backend.h"
#include "driver/core/stream_threads.h"
#include "driver/core/thread_join.h"
#include "driver/wasapi/stream.h"

using stream_threads::loadShared;
using stream_threads::storeShared;

namespace {

using stream_threads::commandCount;
constexpr DWORD waitListSize = commandCount + endpointSlotsPerRecord;
constexpr ULONGLONG idleFillSwitches = 7;  // the DSD idle pattern covers at most this many periods
constexpr BYTE dopIdleByte = 0x96;

// The status block's fields for the streaming thread: mapped, valid and owned by this driver.
SharedStatusBlock* ownedBlock(CAsioSample& driver) {
  return driver.isBlockOwned() ? driver.statusBlock : nullptr;
}

void stopClients(RateRecord& record) {
  for (UINT i = 0; i < record.endpointCount; ++i) {
    EndpointSlot& slot = record.endpointSlots[i];
    if (!slot.streaming || slot.audioClient == nullptr) continue;
    // The stream is being given up; a failure changes nothing about that.
    (void)slot.audioClient->Stop();
    (void)slot.audioClient->Reset();
  }
}

void startClients(RateRecord& record) {
  for (UINT i = 0; i < record.endpointCount; ++i) {
    EndpointSlot& slot = record.endpointSlots[i];
    // A client that does not start signals nothing; the watchdog then reports the stall.
    if (slot.streaming && slot.audioClient != nullptr) (void)slot.audioClient->Start();
  }
}

// The DoP verdict of one channel's half: the vendor command once per stream, and the block's DSD
// fields (DSD128 for DoP at 352800 Hz, DSD256 at 705600 Hz), by the rate this stream runs at.
void dopBookkeeping(CAsioSample& driver, bool isDop) {
  if (isDop && !loadShared(driver.dopCommandSent)) {
    storeShared(driver.dopCommandSent, BOOL{1});
    driver.setDopMode(true);
  }
  SharedStatusBlock* block = ownedBlock(driver);
  if (block == nullptr) return;
  bool wrote = false;
  auto set = [&](DWORD& field, DWORD value) {
    blockStore(field, value);
    wrote = true;
  };
  if (isDop) {
    if (blockLoad(block->dsdSignalPresent) == 0) set(block->dsdSignalPresent, 1);
    const UINT rate = driver.streamState.rate;
    if (rate == 705600) {
      if (blockLoad(block->dsd256) == 0) {
        set(block->dsd256, 1);
        set(block->dsd128, 0);
      }
    } else if (rate == 352800) {
      if (blockLoad(block->dsd128) == 0) {
        set(block->dsd128, 1);
        set(block->dsd256, 0);
      }
    } else if (blockLoad(block->dsd128) != 0 || blockLoad(block->dsd256) != 0) {
      set(block->dsd128, 0);
      set(block->dsd256, 0);
    }
  } else if (blockLoad(block->dsdSignalPresent) == 1) {
    set(block->dsdSignalPresent, 0);
    set(block->dsd256, 0);
    set(block->dsd128, 0);
  }
  if (wrote) setChangeFlag(*block);
}

void recordDopScan(CAsioSample& driver, const sample_copy::DopScan& scan) {
  if (scan.tested) driver.lastDopMarker = scan.expectedMarker;
  dopBookkeeping(driver, scan.isDop);
}

bool idleFillDue(const CAsioSample& driver, const BYTE* source, std::size_t bytes) {
  return loadShared(driver.streamState.bufferSwitchCount) < idleFillSwitches &&
         sample_copy::startsSilent(source, bytes);
}

// At a native DSD rate (4-byte samples): the idle pattern for a silent half early in the stream,
// otherwise the host's samples; neighbours that differ in this are copied one at a time.
void copyNativeDsd(const CAsioSample& driver, const sample_copy::ChannelRun& run) {
  constexpr std::size_t width = 4;
  const auto modeOf = [&](const BYTE* source) {
    return idleFillDue(driver, source, run.frames * width) ? sample_copy::CopyMode::dsdIdleFill
                                                           : sample_copy::CopyMode::plain;
  };
  const sample_copy::CopyMode first = modeOf(run.sources[0]);
  const sample_copy::CopyMode second = run.sources[1] != nullptr ? modeOf(run.sources[1]) : first;
  if (second == first) {
    (void)sample_copy::copyRun(width, first, run);  // no verdicts outside dopScan mode
    return;
  }
  (void)sample_copy::copyRun(width, first,
                             {run.destination, run.stride, {run.sources[0], nullptr}, run.frames});
  (void)sample_copy::copyRun(width, second,
                             {run.destination + width, run.stride, {run.sources[1], nullptr}, run.frames});
}

// The channels' halves into the endpoint buffer, in the copy mode of the stream's format; the DoP
// verdicts are booked channel by channel, in channel order. Only DoP and native DSD streams come here:
// kept out of line, so that the plain copy's period path stays small.
[[gnu::noinline]] void copyChannels(CAsioSample& driver, const sample_copy::ChannelRun& run) {
  const StreamState& format = driver.streamState;
  const std::size_t width = format.containerBytes;
  // The object's own stream format: the block may show another driver's stream.
  if (width == 4 && format.nativeDsd) return copyNativeDsd(driver, run);
  const bool dopScan = format.dopRate && (width == 3 || width == 4);
  const std::array<sample_copy::DopScan, 2> scans = sample_copy::copyRun(
      width, dopScan ? sample_copy::CopyMode::dopScan : sample_copy::CopyMode::plain, run);
  if (!dopScan) return;
  for (std::size_t c = 0; c < (run.sources[1] != nullptr ? 2u : 1u); ++c) recordDopScan(driver, scans[c]);
}

// The endpoint's first period in the idle form of what the stream carries.
void fillIdlePeriod(const CAsioSample& driver, const EndpointSlot& slot, BYTE* buffer) {
  const StreamState& format = driver.streamState;
  const std::size_t width = format.containerBytes;
  const std::size_t frameBytes = slot.channelsUsed * width;
  const std::size_t bytes = slot.periodFrames * frameBytes;
  if (format.nativeDsd) {
    std::memset(buffer, sample_copy::dsdSilenceByte, bytes);
    return;
  }
  if (!loadShared(driver.dopCommandSent)) {
    std::memset(buffer, 0, bytes);
    return;
  }
  std::memset(buffer, dopIdleByte, bytes);
  BYTE marker = sample_copy::complementMarker(driver.lastDopMarker);
  for (std::size_t frame = 0; frame < slot.periodFrames; ++frame) {
    for (std::size_t sample = 0; sample < slot.channelsUsed; ++sample)
      buffer[frame * frameBytes + sample * width + width - 1] = marker;
    marker = sample_copy::complementMarker(marker);
  }
}

// The start command: prime, start and acknowledge unless already running; the watchdog is re-armed
// in both cases.
void handleStart(CAsioSample& driver, RateRecord& record, bool& running, DWORD (&slotMasks)[2]) {
  StreamState& state = driver.streamState;
  if (!running) {
    slotMasks[0] = slotMasks[1] = 0;
    storeShared(state.bufferSwitchCount, ULONGLONG{0});
    storeShared(driver.publishedSamplePosition, ULONGLONG{0});
    storeShared(state.sampleTotal, ULONGLONG{0});
    storeShared(state.currentSystemTime, stream_threads::systemTimeNow());
    primeRenderBuffers(driver, record);
    running = true;
    startClients(record);
    (void)SetEvent(driver.ackEvent);  // the waiting start also ends when this thread ends
  }
  stream_threads::rearmWatchdog(driver);
}

void handleStop(CAsioSample& driver, RateRecord& record, bool& running) {
  if (running) stopClients(record);
  (void)CancelWaitableTimer(driver.watchdogTimer);  // a failure leaves one late reset request at most
  running = false;
  (void)SetEvent(driver.ackEvent);  // the waiting stop also ends when this thread ends
}

void handleEndpointEvent(CAsioSample& driver, RateRecord& record, const PeriodCopyPlans& plans, UINT slot,
                         bool running, DWORD (&slotMasks)[2]) {
  StreamState& state = driver.streamState;
  if (running) stream_threads::rearmWatchdog(driver);
  const ULONGLONG bufferSize = static_cast<ULONGLONG>(driver.hostBufferSize);
  const UINT half = static_cast<UINT>((loadShared(state.sampleTotal) / bufferSize - 1) % 2);
  const bool moving = running && !loadShared(driver.stopRequested);
  // No room: the half stays the host's until the device has taken the last period.
  if (moving && !copyRenderPeriod(driver, plans[slot], half)) return;
  slotMasks[half] |= 1u << slot;
  if ((record.activeEndpointMask & slotMasks[half]) != record.activeEndpointMask) return;
  if (moving) {
    storeShared(state.sampleTotal, loadShared(state.sampleTotal) + bufferSize);
    storeShared(state.currentSystemTime, stream_threads::systemTimeNow());
    signalBufferSwitch(driver, half);
  }
  slotMasks[half] = 0;
}

void runStreamingLoop(CAsioSample& driver, RateRecord& record) {
  HANDLE waitList[waitListSize];
  for (DWORD k = 0; k < commandCount; ++k) waitList[k] = driver.controlEvents[k];
  for (UINT i = 0; i < endpointSlotsPerRecord; ++i)
    waitList[commandCount + i] = record.endpointSlots[i].event;
  // The slot events only: startStreamingThreads cleared the commands before this thread existed, so a
  // command given since (an exit right after createBuffers) is not lost.
  for (UINT i = 0; i < endpointSlotsPerRecord; ++i) (void)ResetEvent(record.endpointSlots[i].event);
  PeriodCopyPlans plans;
  planPeriodCopies(driver, record, plans);

  bool running = false;
  DWORD slotMasks[2] = {0, 0};
  for (bool exit = false; !exit;) {
    DWORD index = 0;
    if (loadShared(driver.startRequested)) {
      storeShared(driver.startRequested, BOOL{0});
      index = stream_threads::startCommand;
    } else {
      const DWORD result = WaitForMultipleObjects(waitListSize, waitList, FALSE, INFINITE);
      if (result >= WAIT_OBJECT_0 + waitListSize) break;  // a failed wait ends the loop at once
      index = result - WAIT_OBJECT_0;
    }
    switch (index) {
      case stream_threads::exitCommand:
        (void)CancelWaitableTimer(driver.watchdogTimer);  // the watchdog is ended next anyway
        exit = true;
        break;
      case stream_threads::startCommand:
        handleStart(driver, record, running, slotMasks);
        break;
      case stream_threads::stopCommand:
        handleStop(driver, record, running);
        break;
      case stream_threads::resetCommand:
        stream_threads::handleResetCommand(driver);
        break;
      default:
        handleEndpointEvent(driver, record, plans, index - commandCount, running, slotMasks);
        break;
    }
    stream_threads::checkBlockResetRequest(driver);
  }
  if (running) stopClients(record);
}

}  // namespace

void streamingThreadMain(CAsioSample& driver) {
  RateRecord* record = driver.activeRecord[outputDirection];
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);
  if (isOpenHandle(task) && record != nullptr) runStreamingLoop(driver, *record);
  if (isOpenHandle(task)) (void)AvRevertMmThreadCharacteristics(task);  // the thread ends either way
  CoUninitialize();
}

bool copyRenderPeriod(CAsioSample& driver, const SlotCopyPlan& plan, UINT half) {
  IAudioRenderClient* const client = plan.renderClient;
  if (client == nullptr) return true;
  BYTE* buffer = nullptr;
  const HRESULT got = client->GetBuffer(plan.frames, &buffer);
  if (got == AUDCLNT_E_BUFFER_TOO_LARGE) return false;
  if (FAILED(got) || buffer == nullptr) return true;
  const HalfCopyPlan& copy = plan.halves[half];
  // Channels without the host's buffers are given the stream's silence every period.
  if (copy.fillsSilence) std::memset(buffer, plan.silenceByte, plan.frames * plan.stride);
  for (UINT r = 0; r < copy.runCount; ++r) {
    const PlannedRun& planned = copy.runs[r];
    const sample_copy::ChannelRun run{
        buffer + planned.offset, plan.stride, {planned.sources[0], planned.sources[1]}, plan.frames};
    if (plan.plainCopy != nullptr)
      plan.plainCopy(run);
    else
      copyChannels(driver, run);
  }
  (void)client->ReleaseBuffer(plan.frames, 0);  // a refused period plays as a glitch
  return true;
}

void primeRenderBuffers(CAsioSample& driver, RateRecord& record) {
  for (UINT i = 0; i < record.endpointCount; ++i) {
    EndpointSlot& slot = record.endpointSlots[i];
    if (!slot.streaming || slot.renderClient == nullptr) continue;
    BYTE* buffer = nullptr;
    if (FAILED(slot.renderClient->GetBuffer(slot.periodFrames, &buffer)) || buffer == nullptr) continue;
    fillIdlePeriod(driver, slot, buffer);
    (void)slot.renderClient->ReleaseBuffer(slot.periodFrames, 0);  // a refused period plays as a glitch
  }
}

void signalBufferSwitch(CAsioSample& driver, UINT half) {
  StreamState& state = driver.streamState;
  // A host being stopped is not called again.
  (void)stream_threads::switchHostBuffers(driver, half, state.bufferSwitchCount,
                                          loadShared(state.sampleTotal), loadShared(state.currentSystemTime),
                                          loadShared(driver.stopRequested) == 0);
}
