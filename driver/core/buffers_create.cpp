// createBuffers and disposeBuffers: the host's double buffers, the device streams and the streaming
// and watchdog threads, the DSD fields of the status block and the DSD-mode vendor commands.
#include <array>
#include <atomic>

#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/buffers_checks.h"
#include "driver/core/com_ref.h"

namespace {

// The block's DSD fields after createBuffers at a native DSD rate.
struct DsdBlockRow {
  UINT hostRate;
  DWORD dsd128;
  DWORD dsd256;
  DWORD dsd512;
  bool (CAsioSample::*command)(bool enable);  // the vendor command that enters or leaves the mode
};

constexpr std::array<DsdBlockRow, 4> dsdBlockRows{{
    {2822400, 0, 0, 0, &CAsioSample::setDsd64Mode},
    {5644800, 1, 0, 0, &CAsioSample::setDsd128Mode},
    {11289600, 0, 1, 0, &CAsioSample::setDsd256Mode},
    {22579200, 0, 0, 1, &CAsioSample::setDsd512Mode},
}};

const DsdBlockRow* dsdBlockRowOf(UINT hostRate) {
  if (findNativeDsdRate(hostRate, thisDriverBuild) == nullptr) return nullptr;
  for (const DsdBlockRow& row : dsdBlockRows)
    if (row.hostRate == hostRate) return &row;
  return nullptr;
}

constexpr DWORD dsdBufferShift = 5;  // the block counts a DSD buffer in carrier samples (/ 32)

// Every DSD mode's disabling command, in table order. Leaving a mode cannot be refused visibly:
// results unused.
void leaveEveryDsdMode(CAsioSample& driver) {
  for (const DsdBlockRow& row : dsdBlockRows) (void)(driver.*row.command)(false);
}

bool anyInputEntry(const ASIOBufferInfo* bufferInfos, LONG numChannels) {
  for (LONG k = 0; k < numChannels; ++k)
    if (bufferInfos[k].isInput != 0) return true;
  return false;
}

// An owned block shows the prepared buffers: state 3, the buffer size (in carrier samples at a native
// DSD rate) and the DSD fields of the rate.
void publishPreparedBuffers(CAsioSample& driver, LONG bufferSize, const DsdBlockRow* dsd) {
  if (!driver.isBlockOwned()) return;
  SharedStatusBlock& block = *driver.statusBlock;
  blockStore(block.driverState, 3);
  blockStore(block.currentBuffer, dsd != nullptr ? static_cast<DWORD>(bufferSize) >> dsdBufferShift
                                                 : static_cast<DWORD>(bufferSize));
  clearDsdFields(block);
  if (dsd != nullptr) {
    blockStore(block.dsdSignalPresent, 1);
    blockStore(block.dsd128, dsd->dsd128);
    blockStore(block.dsd256, dsd->dsd256);
    blockStore(block.dsd512, dsd->dsd512);
    blockStore(block.nativeDsdMode, 1);
  }
  setChangeFlag(block);
}

// After a failure the host's entries must not keep pointers to halves that were freed.
void clearHostBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels) {
  for (LONG k = 0; k < numChannels; ++k) bufferInfos[k].buffers[0] = bufferInfos[k].buffers[1] = nullptr;
}

// getErrorMessage's texts for the failures of createBuffers.
constexpr const char* noChannelsText = "The device offers no channels at the current sample rate";
constexpr const char* badRequestText = "The buffer size or the channel list of createBuffers is not valid";
constexpr const char* noMemoryText = "Not enough memory for the buffers or the streaming threads";
constexpr const char* streamRefusedText =
    "The device refused the stream: another application uses it exclusively, or it refused the format";
constexpr const char* dsdSwitchText = "The device cannot be switched into its native DSD mode";

}  // namespace

ASIOError ASIOMETHODCALLTYPE CAsioSample::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels,
                                                        LONG bufferSize, ASIOCallbacks* callbacks) {
  // Buffers exist already, or are being made by this very call (the host asked from inside the
  // questions below): the host disposes them first, so nothing is ever prepared twice.
  if (state >= 3 || buffersInProgress) return ASE_InvalidMode;
  // A host that gives up its last reference while it answers the questions below gets the object
  // destroyed once this call is done with it.
  ComRef<IASIO> keepAlive;
  keepAlive.hold(this);
  buffersInProgress = 1;
  const ASIOError result = prepareBuffers(bufferInfos, numChannels, bufferSize, callbacks);
  buffersInProgress = 0;
  return result;
}

ASIOError CAsioSample::prepareBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                      ASIOCallbacks* callbacks) {
  activeRecord[outputDirection] = currentRecord[outputDirection];
  activeRecord[inputDirection] = currentRecord[inputDirection];
  LONG inputs = 0;
  LONG outputs = 0;
  ASIOError result = getChannels(&inputs, &outputs);
  if (result == ASE_OK) {
    result = checkBufferRequest(*this, bufferInfos, numChannels, bufferSize, callbacks, inputs, outputs);
    if (result != ASE_OK) lastErrorText = badRequestText;
  } else {
    lastErrorText = noChannelsText;
  }
  if (result != ASE_OK) {
    // Nothing was prepared: the host's entries are left as they were.
    (void)releaseBuffers();  // the error that led here is the one to report
    return result;
  }

  if (inputs > 0 && numChannels > 0 && anyInputEntry(bufferInfos, numChannels)) {
    result =
        activeRecord[inputDirection] == nullptr
            ? ASE_InvalidParameter
            : backend::prepareDirection(*this, inputDirection, bufferInfos, static_cast<UINT>(numChannels),
                                        bufferSize, activeRecord[inputDirection]);
  }
  if (result == ASE_OK && outputs > 0) {
    result =
        activeRecord[outputDirection] == nullptr
            ? ASE_InvalidParameter
            : backend::prepareDirection(*this, outputDirection, bufferInfos, static_cast<UINT>(numChannels),
                                        bufferSize, activeRecord[outputDirection]);
  }
  if (result != ASE_OK) lastErrorText = result == ASE_NoMemory ? noMemoryText : streamRefusedText;

  // Everything the streaming thread reads is in place before it exists, and the device is switched
  // before anything streams (DSD bits played in PCM mode are full-scale noise).
  const DsdBlockRow* dsd = dsdBlockRowOf(hostSampleRate);
  if (result == ASE_OK) {
    hostCallbacks = *callbacks;
    (void)backend::queryHostSupport(*this);  // always 0
    hostBufferSize = bufferSize;
    panelResetForwarded = 0;
    panelResetPending = 0;
    if (dsd == nullptr) {
      // The streams are this object's alone now, so no one else plays in a DSD mode: one a session
      // that did not end left on (a host that died) would play these PCM samples as DSD noise.
      leaveEveryDsdMode(*this);
    } else if ((this->*dsd->command)(true)) {
      enabledDsdRate = dsd->hostRate;
    } else {
      lastErrorText = dsdSwitchText;
      result = ASE_HWMalfunction;
    }
  }
  // In the 64-bit build a start asked for before these buffers makes the new streaming thread start
  // at once; it is this call's start, so it is waited for here and the driver is running (state 4)
  // when createBuffers returns.
  const bool startPending =
      thisDriverBuild == DriverBuild::wasapi64 && std::atomic_ref<BOOL>(startRequested).load() != 0;
  if (result == ASE_OK) {
    state = 3;
    publishPreparedBuffers(*this, bufferSize, dsd);
    result = backend::startStreamingThreads(*this);
    if (result != ASE_OK) lastErrorText = noMemoryText;
  }
  if (result != ASE_OK) {
    (void)releaseBuffers();  // the error that led here is the one to report
    clearHostBuffers(bufferInfos, numChannels);
    return result;
  }
  // A streaming thread that ended at once leaves the buffers prepared; the host's start reports it.
  if (startPending) (void)runStartCommand();
  return ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::disposeBuffers() {
  // From inside a callback the streaming thread would wait for its own end; from inside createBuffers'
  // questions the buffers are still being made.
  if (onStreamingThread(*this) || buffersInProgress) return ASE_InvalidMode;
  return releaseBuffers();
}

ASIOError CAsioSample::releaseBuffers() {
  LONG inputs = 0;
  LONG outputs = 0;
  ASIOError result = getChannels(&inputs, &outputs);
  if (result == ASE_OK) result = backend::stopStreamingThreads(*this);
  if (result == ASE_OK && inputs > 0 && activeRecord[inputDirection] != nullptr)
    result = backend::releaseDirection(*this, inputDirection, activeRecord[inputDirection]);
  if (result == ASE_OK && outputs > 0 && activeRecord[outputDirection] != nullptr)
    result = backend::releaseDirection(*this, outputDirection, activeRecord[outputDirection]);
  // The host's callbacks belong to these buffers: a rate set without buffers calls none of them.
  hostCallbacks = ASIOCallbacks{};
  // An object that was never initialised does not become initialised by this.
  if (state > 2) state = 2;

  // Only what this object switched on is switched off: another driver object (in this process or
  // another) may be streaming in a mode it set itself. DoP still on ends here: in the 64-bit build
  // always, in the 32-bit build (whose stop ends it) when the host disposed of running buffers
  // without stop.
  if (std::atomic_ref<BOOL>(dopCommandSent).load()) {
    std::atomic_ref<BOOL>(dopCommandSent).store(0);
    setDopMode(false);
  }
  const DsdBlockRow* enabled = dsdBlockRowOf(enabledDsdRate);
  enabledDsdRate = 0;
  // The 64-bit build leaves the mode it entered; the 32-bit build leaves every DSD mode, in table
  // order, after the block is updated. Leaving a mode cannot be refused visibly: results unused.
  if (enabled != nullptr && thisDriverBuild == DriverBuild::wasapi64) (void)(this->*enabled->command)(false);
  if (isBlockOwned()) {
    blockStore(statusBlock->driverState, state);
    clearDsdFields(*statusBlock);
    setChangeFlag(*statusBlock);
  }
  if (enabled != nullptr && thisDriverBuild == DriverBuild::kernelStreaming) leaveEveryDsdMode(*this);
  activeRecord[outputDirection] = nullptr;
  activeRecord[inputDirection] = nullptr;
  return result;
}
