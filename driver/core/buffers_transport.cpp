// start and stop: the handshake with the streaming thread. Each sets its command event and blocks on
// the one acknowledgement event until the thread has handled it. Every acknowledgement has its
// waiter: a start asked for before createBuffers is run by createBuffers itself (runStartCommand),
// and a new buffer set begins with no acknowledgement and no request left over (stream_threads.cpp),
// so stop returns only once the thread has left the period loop, never during a buffer switch.
#include <atomic>

#include "driver/core/buffers_checks.h"
#include "driver/core/channel_slots.h"

namespace {

void setFlag(BOOL& flag, BOOL value) {
  std::atomic_ref<BOOL>(flag).store(value, std::memory_order_release);
}

constexpr int startEvent = 1;
constexpr int stopEvent = 2;

}  // namespace

void CAsioSample::mirrorStateInBlock() {
  if (!isBlockOwned()) return;
  blockStore(statusBlock->driverState, state);
  setChangeFlag(*statusBlock);
}

ASIOError CAsioSample::runStartCommand() {
  state = 4;
  mirrorStateInBlock();
  (void)SetEvent(controlEvents[startEvent]);  // the thread also takes startRequested as the command
  if (waitForAcknowledgement(*this)) return ASE_OK;
  // The streaming thread has ended: nothing runs.
  state = 3;
  mirrorStateInBlock();
  return ASE_HWMalfunction;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::start() {
  // Inside a callback the streaming thread would wait for itself.
  if (onStreamingThread(*this)) return ASE_InvalidMode;
  // A refused start leaves no request behind for later buffers.
  const ASIOError check = channelCheck();
  if (check != ASE_OK) return check;
  setFlag(startRequested, 1);
  setFlag(stopRequested, 0);
  if (state != 3) return ASE_OK;
  return runStartCommand();
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::stop() {
  if (onStreamingThread(*this)) return ASE_InvalidMode;
  setFlag(stopRequested, 1);
  setFlag(startRequested, 0);
  ASIOError result = channelCheck();
  if (result == ASE_OK && state == 4) {
    (void)SetEvent(controlEvents[stopEvent]);  // a failure shows as the thread's missing acknowledgement
    // A streaming thread that ended has stopped its streams as it ended, but the host learns of it.
    if (!waitForAcknowledgement(*this)) result = ASE_HWMalfunction;
    // The thread copies no more. The halves still hold the host's last two periods, which the next
    // start would play again before the host's first new one.
    if (BackendRateRecord* record = activeRecord[outputDirection])
      channel_slots::silence(std::span(record->channelSlots, record->channelSlotCount), streamState,
                             hostBufferSize);
  }
  // The 32-bit build ends DoP decoding with the stream; the 64-bit build does so at disposeBuffers.
  if (thisDriverBuild == DriverBuild::kernelStreaming && std::atomic_ref<BOOL>(dopCommandSent).load()) {
    std::atomic_ref<BOOL>(dopCommandSent).store(0);
    setDopMode(false);
  }
  if (state == 3 || state == 4) {
    state = 3;
    mirrorStateInBlock();
  }
  return result;
}
