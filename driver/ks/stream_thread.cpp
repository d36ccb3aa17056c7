// The streaming thread: start and stop of the pins, the packet ring, the buffer switches.
#include <cstring>

#include "driver/core/backend.h"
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
constexpr BYTE dsdIdleByte = 0x69;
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
  const BYTE fill = nativeDsd(driver) ? dsdIdleByte : 0;
  forEachOpenPin(&record, [&](PinSlot& slot) {
    const KSSTREAM_HEADER& header = slot.packets[k].header;
    if (header.FrameExtent != 0 && header.Data != nullptr) std::memset(header.Data, fill, header.FrameExtent);
  });
}

bool startsSilent(const KSSTREAM_HEADER& header) {
  const auto* bytes = static_cast<const BYTE*>(header.Data);
  const std::size_t tested = header.FrameExtent < silenceTestBytes ? header.FrameExtent : silenceTestBytes;
  for (std::size_t b = 0; b < tested; ++b)
    if (bytes[b] != 0) return false;
  return true;
}

void submitPackets(const CAsioSample& driver, KsRateRecord& record, UINT k) {
  const bool idleFillDue =
      nativeDsd(driver) && loadShared(driver.streamState.bufferSwitchCount) < idleFillSwitches;
  forEachOpenPin(&record, [&](PinSlot& slot) {
    StreamPacket& packet = slot.packets[k];
    KSSTREAM_HEADER& header = packet.header;
    if (header.Data == nullptr || header.FrameExtent == 0) return;
    if (idleFillDue && startsSilent(header)) std::memset(header.Data, dsdIdleByte, header.FrameExtent);
    // The result is not used: a request that cannot be queued shows as a stall.
    (void)slot.pin->WriteData(&header, &packet.overlapped);
  });
}

void signalBufferSwitch(CAsioSample& driver, UINT half) {
  KsStreamState& state = driver.streamState;
  if (stream_threads::switchHostBuffers(driver, half, state.bufferSwitchCount, loadShared(state.sampleTotal),
                                        loadShared(state.currentSystemTime), true))
    (void)driver.outputReady();  // always ASE_OK
}

class StreamingLoop {
 public:
  explicit StreamingLoop(CAsioSample& driver)
      : driver(driver), records{driver.activeRecord[outputDirection], driver.activeRecord[inputDirection]} {}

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
      pinDoneMask[0] = pinDoneMask[1] = 0;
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

  void handlePacketEvent(DWORD event) {
    if (event >= packetEventsPerRecord) return;  // an input packet: never queued in this build
    if (running) stream_threads::rearmWatchdog(driver);
    const UINT slot = event / packetsPerPin;
    const UINT half = (event % packetsPerPin) % 2;
    pinDoneMask[half] |= 1u << slot;
    const DWORD active = records.output->activePinMask;
    if ((pinDoneMask[half] & active) != active) return;
    if (running) periodStep(half);
    pinDoneMask[half] = 0;
  }

  void periodStep(UINT half) {
    KsStreamState& state = driver.streamState;
    const ULONGLONG bufferSize = static_cast<ULONGLONG>(driver.hostBufferSize);
    if (loadShared(state.bufferSwitchCount) != 0)
      storeShared(state.sampleTotal, loadShared(state.sampleTotal) + bufferSize);
    storeShared(state.currentSystemTime, stream_threads::systemTimeNow());
    const ULONGLONG p = loadShared(state.sampleTotal) / bufferSize;
    signalBufferSwitch(driver, half);
    submitPackets(driver, *records.output, static_cast<UINT>((p + driver.bufferCount) % packetsPerPin));
  }

  CAsioSample& driver;
  const ActiveRecords records;
  HANDLE waitList[waitListCapacity]{};
  DWORD waitCount = 0;
  bool running = false;
  DWORD pinDoneMask[2] = {0, 0};
};

}  // namespace

void streamingThreadMain(CAsioSample& driver) {
  StreamingLoop loop(driver);
  loop.run();
}
