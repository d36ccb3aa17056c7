// The streaming thread: start and stop of the pins, the packet ring, the buffer switches.
#include <atomic>
#include <cstring>

#include "driver/core/backend.h"
#include "driver/core/channel_slots.h"
#include "driver/core/sample_copy.h"
#include "driver/core/stream_threads.h"
#include "driver/ks/ks_pin.h"
#include "driver/ks/stream.h"

using stream_threads::loadShared;
using stream_threads::storeShared;

namespace {

constexpr DWORD packetEventsPerRecord = pinSlotsPerRecord * packetsPerPin;
constexpr DWORD waitListCapacity = stream_threads::commandCount + 2 * packetEventsPerRecord;
constexpr DWORD startSettleMilliseconds = 10;  // between queueing the silent packets and running
constexpr DWORD stopSettleMilliseconds = 30;   // before the pins leave RUN
constexpr ULONGLONG idleFillSwitches = 7;      // the DSD idle fill covers the first buffer switches
constexpr std::size_t silenceTestBytes = 8;

// The active records of both directions; the input one is null in this build.
struct ActiveRecords {
  KsRateRecord* output;
  KsRateRecord* input;
};

template <typename Visit>
void forEachOpenPin(KsRateRecord* record, Visit visit) {
  if (record == nullptr) return;
  for (UINT i = 0; i < record->pinCount; ++i)
    if (record->pinSlots[i].open && record->pinSlots[i].pin != nullptr) visit(record->pinSlots[i]);
}

void setAllPinsState(const ActiveRecords& records, KSSTATE state) {
  // The result is not used: a pin that does not change state shows as a stall.
  const auto set = [state](PinSlot& slot) { (void)slot.pin->SetState(state); };
  forEachOpenPin(records.input, set);
  forEachOpenPin(records.output, set);
}

void stopPins(const ActiveRecords& records) {
  for (const KSSTATE state : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}) setAllPinsState(records, state);
}

bool nativeDsd(const CAsioSample& driver) {
  return driver.streamState.nativeDsd != 0;
}

void fillPacketSilence(const CAsioSample& driver, KsRateRecord& record, UINT k) {
  const BYTE fill = nativeDsd(driver) ? sample_copy::dsdSilenceByte : 0;
  forEachOpenPin(&record, [&](PinSlot& slot) {
    const KSSTREAM_HEADER& header = slot.packets[k].header;
    if (header.FrameExtent != 0 && header.Data != nullptr) std::memset(header.Data, fill, header.FrameExtent);
  });
}

// Bit c set for each channel c of the pin's frame that has the host's buffers.
ULONGLONG hostChannelsOf(const KsRateRecord& record, const PinSlot& slot) {
  ULONGLONG channels = 0;
  for (UINT k = 0; k < record.channelSlotCount; ++k) {
    const KsChannelSlot& channel = record.channelSlots[k];
    if (channel.pinSlot == &slot && channel.buffers[0] != nullptr && channel.channelIndex < 64)
      channels |= ULONGLONG{1} << channel.channelIndex;
  }
  return channels;
}

// Whether the host's first bytes in the packet (silenceTestBytes of them, taken from the channels with
// buffers in frame order) are zero. The other channels carry the idle byte, so they tell nothing; a
// packet without host channels has nothing to replace.
bool hostSamplesStartSilent(const KsRateRecord& record, const PinSlot& slot, const KSSTREAM_HEADER& header,
                            std::size_t width) {
  const ULONGLONG hostChannels = hostChannelsOf(record, slot);
  const std::size_t stride = slot.channelsUsed * width;
  if (hostChannels == 0 || stride == 0) return false;
  const auto* bytes = static_cast<const BYTE*>(header.Data);
  std::size_t tested = 0;
  for (std::size_t b = 0; b < header.FrameExtent && tested < silenceTestBytes; ++b) {
    if (((hostChannels >> (b % stride / width)) & 1) == 0) continue;
    if (bytes[b] != 0) return false;
    ++tested;
  }
  return true;
}

void submitPackets(const CAsioSample& driver, KsRateRecord& record, UINT k) {
  const bool idleFillDue =
      nativeDsd(driver) && loadShared(driver.streamState.bufferSwitchCount) < idleFillSwitches;
  forEachOpenPin(&record, [&](PinSlot& slot) {
    StreamPacket& packet = slot.packets[k];
    KSSTREAM_HEADER& header = packet.header;
    if (header.Data == nullptr || header.FrameExtent == 0) return;
    if (idleFillDue && hostSamplesStartSilent(record, slot, header, driver.streamState.containerBytes))
      std::memset(header.Data, sample_copy::dsdSilenceByte, header.FrameExtent);
    // The result is not used: a request that cannot be queued shows as a stall.
    (void)slot.pin->WriteData(&header, &packet.overlapped);
  });
}

// A host that calls outputReady at all may call it from a thread of its own once its callback has
// returned: the copy stays open for it until it has copied or `waitMs` have passed.
void waitForHostCopy(const KsStreamState& state, DWORD waitMs) {
  if (waitMs == 0 || !loadShared(state.outputReadySeen)) return;
  const DWORD begin = timeGetTime();
  for (DWORD waited = 0; waited < waitMs; waited = timeGetTime() - begin) {
    if (loadShared(state.outputCopy) != outputCopyOpen) return;
    // A signal left by an earlier switch's copy only wakes the test above once more.
    if (WaitForSingleObject(state.outputReadyEvent, waitMs - waited) == WAIT_FAILED) return;
  }
}

// Calls the host for half and sees the half copied into the packet queued next: by outputReady
// (the host's, or the driver's own after bufferSwitchTimeInfo) or, when the host has not called it
// in time, here.
void signalBufferSwitch(CAsioSample& driver, KsRateRecord& record, UINT half, DWORD hostCopyWaitMs) {
  KsStreamState& state = driver.streamState;
  std::atomic_ref<LONG> copy(state.outputCopy);
  copy.store(outputCopyOpen, std::memory_order_release);
  if (stream_threads::switchHostBuffers(driver, half, state.bufferSwitchCount, loadShared(state.sampleTotal),
                                        loadShared(state.currentSystemTime), true))
    (void)driver.outputReady();  // always ASE_OK
  waitForHostCopy(state, hostCopyWaitMs);
  LONG open = outputCopyOpen;
  if (copy.compare_exchange_strong(open, outputCopyClosed, std::memory_order_acq_rel)) {
    copySwitchHalf(driver, record);
    return;
  }
  // A host's outputReady on another thread may be copying right now; the packet waits for it.
  while (copy.load(std::memory_order_acquire) == outputCopyTaken) (void)SwitchToThread();
  copy.store(outputCopyClosed, std::memory_order_release);
}

bool completedWithError(const StreamPacket& packet) {
  // The request's status, as HasOverlappedIoCompleted reads it; the completion's event has been seen.
  return std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(packet.overlapped.Internal))
             .load(std::memory_order_acquire) != 0;
}

class StreamingLoop {
 public:
  explicit StreamingLoop(CAsioSample& driver)
      : driver(driver),
        records{driver.activeRecord[outputDirection], driver.activeRecord[inputDirection]},
        hostCopyWaitMs(halfPeriodMs(driver, records.output)) {}

  void run() {
    if (records.output == nullptr) return;
    buildWaitList();
    for (bool exit = false; !exit;) {
      const DWORD result = WaitForMultipleObjects(waitCount, waitList, FALSE, INFINITE);
      if (result >= WAIT_OBJECT_0 + waitCount) break;  // a failed wait ends the loop at once
      const DWORD index = result - WAIT_OBJECT_0;
      switch (index) {
        case stream_threads::exitCommand:
          (void)CancelWaitableTimer(driver.watchdogTimer);  // the watchdog is ended next anyway
          exit = true;
          break;
        case stream_threads::startCommand:
          handleStart();
          break;
        case stream_threads::stopCommand:
          handleStop();
          break;
        case stream_threads::resetCommand:
          stream_threads::handleResetCommand(driver);
          break;
        default:
          handlePacketEvent(index - stream_threads::commandCount);
          break;
      }
      stream_threads::checkBlockResetRequest(driver);
    }
    if (running) stopPins(records);
  }

 private:
  // The commands, then the packet events of the output record and of an input record if there is
  // one (never in this build). Packet events are reset as they are listed.
  void buildWaitList() {
    for (DWORD k = 0; k < stream_threads::commandCount; ++k) waitList[waitCount++] = driver.controlEvents[k];
    for (KsRateRecord* record : {records.output, records.input}) {
      if (record == nullptr) continue;
      for (PinSlot& slot : record->pinSlots)
        for (StreamPacket& packet : slot.packets) {
          (void)ResetEvent(packet.overlapped.hEvent);  // a stale signal costs one early period at most
          waitList[waitCount++] = packet.overlapped.hEvent;
        }
    }
  }

  void handleStart() {
    KsStreamState& state = driver.streamState;
    if (!running) {
      for (PinRing& ring : rings) ring = PinRing{};
      periodsDone = 0;
      // The stopped pins hold no request, but the requests the last stop aborted may have left their
      // events set: they must not count as completions of the new run.
      for (PinSlot& slot : records.output->pinSlots)
        for (StreamPacket& packet : slot.packets) (void)ResetEvent(packet.overlapped.hEvent);  // as above
      setAllPinsState(records, KSSTATE_ACQUIRE);
      setAllPinsState(records, KSSTATE_PAUSE);
      storeShared(state.bufferSwitchCount, ULONGLONG{0});
      storeShared(driver.publishedSamplePosition, ULONGLONG{0});
      storeShared(state.sampleTotal, ULONGLONG{0});
      storeShared(state.currentSystemTime, stream_threads::systemTimeNow());
      for (UINT k = 0; k < driver.bufferCount; ++k) {
        fillPacketSilence(driver, *records.output, k);
        submitPackets(driver, *records.output, k);
      }
      Sleep(startSettleMilliseconds);
      running = true;
      setAllPinsState(records, KSSTATE_RUN);
      (void)SetEvent(driver.ackEvent);  // the waiting start also ends when this thread ends
    }
    stream_threads::rearmWatchdog(driver);
  }

  void handleStop() {
    (void)SleepEx(stopSettleMilliseconds, FALSE);
    if (running) stopPins(records);
    running = false;
    (void)CancelWaitableTimer(driver.watchdogTimer);  // a failure leaves one late reset request at most
    (void)SetEvent(driver.ackEvent);                  // as above
  }

  // Completions while idle are those of packets the last stop aborted; the next start resets them.
  void handlePacketEvent(DWORD event) {
    if (event >= packetEventsPerRecord || !running) return;  // input packets are never queued here
    const UINT slot = event / packetsPerPin;
    const DWORD active = records.output->activePinMask;
    if ((active & (1u << slot)) == 0) return;
    if (!countCompletions(slot, event % packetsPerPin)) return;
    stream_threads::rearmWatchdog(driver);
    // A period is complete once every open pin has completed its packet of that period.
    for (;;) {
      for (UINT i = 0; i < pinSlotsPerRecord; ++i)
        if ((active & (1u << i)) != 0 && rings[i].completed <= periodsDone) return;
      periodStep(static_cast<UINT>(periodsDone % 2));
      ++periodsDone;
    }
  }

  // Counts the pin's completions in ring order from the one the wait reported; false when nothing
  // new was counted. A wake for a later packet than the one due means the due one's event is still
  // set (the device completes in order, the wait reports the lowest index): it is taken now.
  bool countCompletions(UINT slot, UINT packet) {
    PinRing& ring = rings[slot];
    if (ring.failed) return false;
    ring.signalled |= 1u << packet;
    bool counted = false;
    for (;;) {
      const UINT due = static_cast<UINT>(ring.completed % packetsPerPin);
      StreamPacket& duePacket = records.output->pinSlots[slot].packets[due];
      if ((ring.signalled & (1u << due)) != 0)
        ring.signalled &= ~(1u << due);
      else if (ring.signalled == 0 || WaitForSingleObject(duePacket.overlapped.hEvent, 0) != WAIT_OBJECT_0)
        return counted;
      // An aborted request was never played: the pin's periods end there, and the watchdog speaks.
      if (completedWithError(duePacket)) {
        ring.failed = true;
        return counted;
      }
      ++ring.completed;
      counted = true;
    }
  }

  void periodStep(UINT half) {
    KsStreamState& state = driver.streamState;
    const ULONGLONG bufferSize = static_cast<ULONGLONG>(driver.hostBufferSize);
    if (loadShared(state.bufferSwitchCount) != 0)
      storeShared(state.sampleTotal, loadShared(state.sampleTotal) + bufferSize);
    storeShared(state.currentSystemTime, stream_threads::systemTimeNow());
    const ULONGLONG p = loadShared(state.sampleTotal) / bufferSize;
    signalBufferSwitch(driver, *records.output, half, hostCopyWaitMs);
    submitPackets(driver, *records.output, static_cast<UINT>((p + driver.bufferCount) % packetsPerPin));
  }

  // Half a buffer period in whole milliseconds: the packet filled after the switch is queued with
  // half a period to spare.
  static DWORD halfPeriodMs(const CAsioSample& driver, const KsRateRecord* record) {
    if (record == nullptr || record->rate == 0) return 0;
    const ULONGLONG frames = channel_slots::framesPerHalf(driver.streamState, driver.hostBufferSize);
    return static_cast<DWORD>(frames * 500 / record->rate);
  }

  CAsioSample& driver;
  const ActiveRecords records;
  const DWORD hostCopyWaitMs;
  HANDLE waitList[waitListCapacity]{};
  DWORD waitCount = 0;
  // One open pin's completions since start.
  struct PinRing {
    ULONGLONG completed = 0;  // packets completed in ring order
    DWORD signalled = 0;      // packets whose completion came ahead of the one due
    bool failed = false;      // a packet completed with an error: no more periods from this pin
  };

  bool running = false;
  PinRing rings[pinSlotsPerRecord];
  ULONGLONG periodsDone = 0;  // periods every open pin has completed
};

}  // namespace

void streamingThreadMain(CAsioSample& driver) {
  StreamingLoop loop(driver);
  loop.run();
}
