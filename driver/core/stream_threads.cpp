// The streaming and watchdog threads' set-up and the steps both back ends' streaming threads share.
#include "driver/core/stream_threads.h"

#include <array>

#include "driver/core/backend.h"
#include "driver/core/thread_join.h"

namespace stream_threads {
namespace {

constexpr DWORD panelResetInterval = 1000;  // ms between two of the block's reset requests to the host

// One shot: a timer that fires turns into the reset-request command.
void watchdogThreadMain(CAsioSample& driver) {
  const HANDLE events[2] = {driver.watchdogStopEvent, driver.watchdogTimer};
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
    (void)SetEvent(driver.controlEvents[resetCommand]);  // nothing else is to be done about a failure
  (void)CancelWaitableTimer(driver.watchdogTimer);
}

DWORD WINAPI watchdogThreadEntry(LPVOID driver) {
  if (driver != nullptr) watchdogThreadMain(*static_cast<CAsioSample*>(driver));
  return 0;
}

DWORD WINAPI streamingThreadEntry(LPVOID driver) {
  if (driver != nullptr) streamingThreadMain(*static_cast<CAsioSample*>(driver));
  return 0;
}

// Affinity, priority and boost of a new suspended thread, then it runs.
void releaseThread(HANDLE thread, DWORD_PTR affinityMask) {
  // Each setting is a request; a thread that did not get it still streams.
  (void)SetThreadAffinityMask(thread, affinityMask);
  (void)SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  (void)SetThreadPriorityBoost(thread, FALSE);  // FALSE keeps dynamic boosting on
  (void)ResumeThread(thread);
}

// Tells a thread to end through its event and joins it.
void endThread(HANDLE& thread, HANDLE stopEvent) {
  if (!isOpenHandle(thread)) return;
  (void)SetEvent(stopEvent);  // the join does not depend on it: a thread that already ended is joined
  joinThread(thread);
}

struct HostQuestion {
  LONG selector;
  BOOL DriverOffers::*offer;
  BOOL HostSupport::*support;
};

// Asked after time info, in this order.
constexpr std::array<HostQuestion, 5> laterQuestions{{
    {kAsioSupportsInputMonitor, &DriverOffers::inputMonitor, &HostSupport::inputMonitor},
    {kAsioSupportsInputGain, &DriverOffers::inputGain, &HostSupport::inputGain},
    {kAsioSupportsInputMeter, &DriverOffers::inputMeter, &HostSupport::inputMeter},
    {kAsioSupportsOutputGain, &DriverOffers::outputGain, &HostSupport::outputGain},
    {kAsioSupportsOutputMeter, &DriverOffers::outputMeter, &HostSupport::outputMeter},
}};

}  // namespace

ASIOError startThreads(CAsioSample& driver) {
  // A watchdog that fired has ended without consuming its stop signal, and its timer may still be
  // set, or signalled (set again by a reset request, it fires with no watchdog waiting, and a cancel
  // keeps that signal): none of it may end the new watchdog at once. Setting the timer clears its
  // signal, the cancel then stops it. Commands left from earlier buffers go too.
  (void)ResetEvent(driver.watchdogStopEvent);  // a failure leaves only a stale signal behind
  for (HANDLE event : driver.controlEvents) (void)ResetEvent(event);
  (void)ResetEvent(driver.ackEvent);  // an acknowledgement nobody waited for must not end a later wait
  rearmWatchdog(driver);
  (void)CancelWaitableTimer(driver.watchdogTimer);
  // The watchdog first: if the streaming thread then cannot be made, the watchdog, which only waits
  // for its stop event, is the one to end. A suspended thread is never just closed: it would stay.
  DWORD watchdogThreadId = 0;
  driver.watchdogThread =
      CreateThread(nullptr, 0, watchdogThreadEntry, &driver, CREATE_SUSPENDED, &watchdogThreadId);
  if (!isOpenHandle(driver.watchdogThread)) {
    driver.watchdogThread = nullptr;
    return ASE_NoMemory;
  }
  DWORD streamingThreadId = 0;
  driver.streamingThread =
      CreateThread(nullptr, 0, streamingThreadEntry, &driver, CREATE_SUSPENDED, &streamingThreadId);
  if (!isOpenHandle(driver.streamingThread)) {
    driver.streamingThread = nullptr;
    (void)SetEvent(driver.watchdogStopEvent);  // a valid event: setting it does not fail
    (void)ResumeThread(driver.watchdogThread);
    joinThread(driver.watchdogThread);
    return ASE_NoMemory;
  }
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) processMask = 0;
  for (HANDLE thread : {driver.streamingThread, driver.watchdogThread}) releaseThread(thread, processMask);
  return ASE_OK;
}

void stopThreads(CAsioSample& driver) {
  endThread(driver.watchdogThread, driver.watchdogStopEvent);
  endThread(driver.streamingThread, driver.controlEvents[exitCommand]);
  // The requests were for these buffers: the next buffer set starts only when the host starts it.
  storeShared(driver.startRequested, BOOL{0});
  storeShared(driver.stopRequested, BOOL{0});
}

void askHostSupport(CAsioSample& driver) {
  driver.hostSupport = HostSupport{};
  const auto ask = driver.hostCallbacks.asioMessage;
  if (ask == nullptr) return;
  if (ask(kAsioEngineVersion, 0, nullptr, nullptr) < 2) return;
  if (driver.driverOffers.timeInfo && ask(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1) {
    driver.hostSupport.timeInfo = 1;
    if (driver.driverOffers.timeCode && ask(kAsioSupportsTimeCode, 0, nullptr, nullptr) == 1)
      driver.hostSupport.timeCode = 1;
  }
  for (const HostQuestion& question : laterQuestions)
    if (driver.driverOffers.*question.offer && ask(question.selector, 0, nullptr, nullptr) == 1)
      driver.hostSupport.*question.support = 1;
}

void askHostForReset(const CAsioSample& driver) {
  if (driver.hostCallbacks.asioMessage != nullptr)
    (void)driver.hostCallbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);  // the answer is not used
}

void handleResetCommand(CAsioSample& driver) {
  rearmWatchdog(driver);
  if (loadShared(driver.rateChanged)) {
    if (driver.hostCallbacks.sampleRateDidChange != nullptr)
      driver.hostCallbacks.sampleRateDidChange(static_cast<ASIOSampleRate>(driver.reportedSampleRate()));
    storeShared(driver.rateChanged, BOOL{0});
  }
  askHostForReset(driver);
}

void forwardBlockResetRequest(CAsioSample& driver, bool requested) {
  if (!driver.isBlockOwned()) return;
  SharedStatusBlock& block = *driver.statusBlock;
  if (requested) {
    blockStore(block.resetRequest, 0);
    setChangeFlag(block);
    driver.panelResetPending = 1;
  }
  // At most once a second: a writer that keeps the request set would otherwise flood the host, while
  // a user who presses again because the host let the first request pass is heard a second later.
  const DWORD now = timeGetTime();
  if (loadShared(driver.panelResetForwarded) && now - driver.panelResetForwardedAt < panelResetInterval)
    return;
  driver.panelResetPending = 0;
  storeShared(driver.panelResetForwarded, BOOL{1});
  driver.panelResetForwardedAt = now;
  askHostForReset(driver);
}

bool switchHostBuffers(CAsioSample& driver, UINT half, ULONGLONG& bufferSwitchCount, ULONGLONG position,
                       ULONGLONG systemTime, bool callHost) {
  storeShared(bufferSwitchCount, loadShared(bufferSwitchCount) + 1);
  storeShared(driver.publishedSamplePosition, position);
  storeShared(driver.publishedSystemTime, systemTime);
  const ASIOCallbacks& host = driver.hostCallbacks;
  if (!(driver.driverOffers.timeInfo && driver.hostSupport.timeInfo)) {
    if (callHost && host.bufferSwitch != nullptr) host.bufferSwitch(static_cast<LONG>(half), ASIOTrue);
    return false;
  }
  ASIOTime time{};
  time.timeInfo.speed = 1.0;
  time.timeInfo.samplePosition.hi = static_cast<ULONG>(position >> 32);
  time.timeInfo.samplePosition.lo = static_cast<ULONG>(position);
  time.timeInfo.systemTime.hi = static_cast<ULONG>(systemTime >> 32);
  time.timeInfo.systemTime.lo = static_cast<ULONG>(systemTime);
  time.timeInfo.sampleRate = static_cast<ASIOSampleRate>(loadShared(driver.streamSampleRate));
  time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
  if (loadShared(driver.rateChanged)) {
    time.timeInfo.flags |= kSampleRateChanged;
    storeShared(driver.rateChanged, BOOL{0});
  }
  if (callHost && host.bufferSwitchTimeInfo != nullptr)
    (void)host.bufferSwitchTimeInfo(&time, static_cast<LONG>(half), ASIOTrue);  // the record is ours
  return true;
}

}  // namespace stream_threads

namespace backend {

ASIOError startStreamingThreads(CAsioSample& driver) {
  return stream_threads::startThreads(driver);
}

ASIOError queryHostSupport(CAsioSample& driver) {
  stream_threads::askHostSupport(driver);
  return 0;
}

ASIOError stopStreamingThreads(CAsioSample& driver) {
  stream_threads::stopThreads(driver);
  return 0;
}

}  // namespace backend
