// The checks of the buffer and transport operations.
#include "driver/core/buffers_checks.h"

#include "driver/core/asio_tables.h"
#include "driver/core/thread_join.h"

namespace {

constexpr LONG dsdBitsPerDeviceSample = 32;

bool sameChannel(const ASIOBufferInfo& a, const ASIOBufferInfo& b) {
  return (a.isInput != 0) == (b.isInput != 0) && a.channelNum == b.channelNum;
}

}  // namespace

ASIOError checkBufferRequest(const CAsioSample& driver, const ASIOBufferInfo* bufferInfos, LONG numChannels,
                             LONG bufferSize, const ASIOCallbacks* callbacks, LONG inputs, LONG outputs) {
  if (callbacks == nullptr || numChannels < 0 || (numChannels > 0 && bufferInfos == nullptr))
    return ASE_InvalidParameter;
  LONG minimum = 0;
  LONG maximum = 0;
  LONG preferred = 0;
  LONG granularity = 0;
  driver.bufferSizeLimits(minimum, maximum, preferred, granularity);
  if (bufferSize < minimum || bufferSize > maximum || bufferSize <= 0) return ASE_InvalidParameter;
  if (findNativeDsdRate(driver.hostSampleRate, thisDriverBuild) != nullptr &&
      bufferSize % dsdBitsPerDeviceSample != 0)
    return ASE_InvalidParameter;
  for (LONG k = 0; k < numChannels; ++k) {
    const ASIOBufferInfo& entry = bufferInfos[k];
    const LONG count = entry.isInput != 0 ? inputs : outputs;
    if (count == 0) continue;
    if (entry.channelNum < 0 || entry.channelNum >= count) return ASE_InvalidParameter;
    for (LONG earlier = 0; earlier < k; ++earlier)
      if (sameChannel(bufferInfos[earlier], entry)) return ASE_InvalidParameter;
  }
  return ASE_OK;
}

bool onStreamingThread(const CAsioSample& driver) {
  return isOpenHandle(driver.streamingThread) && GetThreadId(driver.streamingThread) == GetCurrentThreadId();
}

bool waitForAcknowledgement(const CAsioSample& driver) {
  if (!isOpenHandle(driver.streamingThread)) return false;
  const HANDLE handles[2] = {driver.ackEvent, driver.streamingThread};
  return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
}
