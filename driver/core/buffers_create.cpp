// createBuffers and disposeBuffers: the host's double buffers, the device streams and the streaming
// and watchdog threads, the DSD fields of the status block and the DSD-mode vendor commands.
#include <array>
#include <atomic>

#include "driver/core/asio_tables.h"
#include "driver/core/backend.h"
#include "driver/core/buffers_checks.h"

namespace {

// The block's DSD fields after createBuffers at a native DSD rate.
struct DsdBlockRow {
  UINT hostRate;
  DWORD dsd128;
  DWORD dsd256;
  DWORD dsd512;
  void (CAsioSample::*command)(bool enable);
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

void clearDsdFields(SharedStatusBlock& block) {
  for (DWORD* field :
       {&block.dsdSignalPresent, &block.dsd128, &block.dsd256, &block.dsd512, &block.nativeDsdMode})
    blockStore(*field, 0);
}

bool anyInputEntry(const ASIOBufferInfo* bufferInfos, LONG numChannels) {
  for (LONG k = 0; k < numChannels; ++k)
    if (bufferInfos[k].isInput != 0) return true;
  return false;
}

}  // namespace

ASIOError ASIOMETHODCALLTYPE CAsioSample::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels,
                                                        LONG bufferSize, ASIOCallbacks* callbacks) {
  // Buffers exist already: the host disposes them first, so nothing is ever prepared twice.
  if (state >= 3) return ASE_InvalidMode;

  activeRecord[outputDirection] = currentRecord[outputDirection];
  activeRecord[inputDirection] = currentRecord[inputDirection];
  LONG inputs = 0;
  LONG outputs = 0;
  ASIOError result = getChannels(&inputs, &outputs);
  if (result == ASE_OK)
    result = checkBufferRequest(*this, bufferInfos, numChannels, bufferSize, callbacks, inputs, outputs);

  if (result == ASE_OK && inputs > 0 && numChannels > 0 && anyInputEntry(bufferInfos, numChannels)) {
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
  if (result != ASE_OK) {
    (void)disposeBuffers();  // the error that led here is the one to report
    return result;
  }

  hostCallbacks = *callbacks;
  // Everything the streaming thread and the host's callbacks see is in place before the thread
  // exists: the host's answers, the buffer size, the state, the block and the device's DSD mode.
  (void)backend::queryHostSupport(*this);  // always 0
  hostBufferSize = bufferSize;
  state = 3;

  const DsdBlockRow* dsd = dsdBlockRowOf(hostSampleRate);
  if (isBlockOwned()) {
    blockStore(statusBlock->driverState, 3);
    blockStore(statusBlock->currentBuffer, dsd != nullptr ? static_cast<DWORD>(bufferSize) >> dsdBufferShift
                                                          : static_cast<DWORD>(bufferSize));
    clearDsdFields(*statusBlock);
    if (dsd != nullptr) {
      blockStore(statusBlock->dsdSignalPresent, 1);
      blockStore(statusBlock->dsd128, dsd->dsd128);
      blockStore(statusBlock->dsd256, dsd->dsd256);
      blockStore(statusBlock->dsd512, dsd->dsd512);
      blockStore(statusBlock->nativeDsdMode, 1);
    }
    setChangeFlag(*statusBlock);
  }
  if (dsd != nullptr) (this->*dsd->command)(true);

  // In the 64-bit build a start asked for before these buffers makes the new streaming thread start
  // at once; it is this call's start, so it is waited for here and the driver is running (state 4)
  // when createBuffers returns.
  const bool startPending =
      thisDriverBuild == DriverBuild::wasapi64 && std::atomic_ref<BOOL>(startRequested).load() != 0;
  result = backend::startStreamingThreads(*this);
  if (result != ASE_OK) {
    (void)disposeBuffers();
    return result;
  }
  // A streaming thread that ended at once leaves the buffers prepared; the host's start reports it.
  if (startPending) (void)runStartCommand();
  return ASE_OK;
}

ASIOError ASIOMETHODCALLTYPE CAsioSample::disposeBuffers() {
  // From inside a callback the streaming thread would wait for its own end.
  if (onStreamingThread(*this)) return ASE_InvalidMode;
  LONG inputs = 0;
  LONG outputs = 0;
  ASIOError result = getChannels(&inputs, &outputs);
  if (result == ASE_OK) result = backend::stopStreamingThreads(*this);
  if (result == ASE_OK && inputs > 0 && activeRecord[inputDirection] != nullptr)
    result = backend::releaseDirection(*this, inputDirection, activeRecord[inputDirection]);
  if (result == ASE_OK && outputs > 0 && activeRecord[outputDirection] != nullptr)
    result = backend::releaseDirection(*this, outputDirection, activeRecord[outputDirection]);
  // An object that was never initialised does not become initialised by this.
  if (state > 2) state = 2;

  // DoP still on ends here: in the 64-bit build always, in the 32-bit build (whose stop ends it) when
  // the host disposed of running buffers without stop. Otherwise the 64-bit build leaves the DSD mode
  // the block shows; the 32-bit build leaves every DSD mode after the block is updated, below.
  if (std::atomic_ref<BOOL>(dopCommandSent).load()) {
    std::atomic_ref<BOOL>(dopCommandSent).store(0);
    setDopMode(false);
  } else if (thisDriverBuild == DriverBuild::wasapi64 && statusBlock != nullptr) {
    if (blockLoad(statusBlock->dsd512) != 0)
      setDsd512Mode(false);
    else if (blockLoad(statusBlock->dsd256) != 0)
      setDsd256Mode(false);
    else if (blockLoad(statusBlock->dsd128) != 0)
      setDsd128Mode(false);
    else if (blockLoad(statusBlock->nativeDsdMode) != 0)
      setDsd64Mode(false);
  }
  if (isBlockOwned()) {
    blockStore(statusBlock->driverState, state);
    clearDsdFields(*statusBlock);
    setChangeFlag(*statusBlock);
  }
  if (thisDriverBuild == DriverBuild::kernelStreaming)
    for (const DsdBlockRow& row : dsdBlockRows) (this->*row.command)(false);  // in table order
  activeRecord[outputDirection] = nullptr;
  activeRecord[inputDirection] = nullptr;
  return result;
}
