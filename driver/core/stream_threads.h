// What both back ends' streaming set-up shares: starting and ending the streaming and watchdog
// threads, the questions to the host about its optional callbacks, the one-shot watchdog, and the
// small steps of the streaming thread that are the same in both builds (the watchdog re-arm, the
// reset request to the host, the control panel's reset request in the block).
//
// Fields shared between threads are plain 32- and 64-bit fields read and written through
// std::atomic_ref (loadShared / storeShared), so no lock is needed.
#pragma once

#include <atomic>

#include "driver/core/asio_sample.h"

namespace stream_threads {

inline constexpr DWORD exitCommand = 0;
inline constexpr DWORD startCommand = 1;
inline constexpr DWORD stopCommand = 2;
inline constexpr DWORD resetCommand = 3;
inline constexpr DWORD commandCount = 4;

template <typename T>
T loadShared(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T>
void storeShared(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Creates the watchdog thread and then the streaming thread running the back end's
// streamingThreadMain, with the process's affinity and time-critical priority. Stale commands, an
// old watchdog stop signal and a set timer are cleared first. ASE_OK, or ASE_NoMemory with no thread
// left behind.
ASIOError startThreads(CAsioSample& driver);

// Ends the watchdog thread, then the streaming thread (exit command), and joins both.
void stopThreads(CAsioSample& driver);

// Asks the host through asioMessage which optional features it supports (engine version first,
// then time info and time code, then the others the driver offers) into driver.hostSupport.
void askHostSupport(CAsioSample& driver);

// Arms watchdogTimer to fire once, 2 seconds from now. Setting a timer replaces its earlier due
// time and clears its signal, so no cancel is needed first. Inline: every period calls it.
inline void rearmWatchdog(CAsioSample& driver) {
  constexpr LONGLONG watchdogDueTime = -20000000;  // 2 s from now, in 100 ns units
  LARGE_INTEGER due;
  due.QuadPart = watchdogDueTime;
  // A timer that cannot be set leaves only the stall unreported.
  (void)SetWaitableTimer(driver.watchdogTimer, &due, 0, nullptr, nullptr, FALSE);
}

// timeGetTime() in nanoseconds.
inline ULONGLONG systemTimeNow() {
  constexpr ULONGLONG nanosecondsPerMillisecond = 1000000;
  return static_cast<ULONGLONG>(timeGetTime()) * nanosecondsPerMillisecond;
}

// asioMessage(kAsioResetRequest) when the host gave asioMessage.
void askHostForReset(const CAsioSample& driver);

// The reset-request command: the watchdog re-armed, a pending rate change reported through
// sampleRateDidChange, then the reset request to the host.
void handleResetCommand(CAsioSample& driver);

// The rest of checkBlockResetRequest, for a request just read from the block (requested) or one still
// pending.
void forwardBlockResetRequest(CAsioSample& driver, bool requested);

// A reset request the control panel left in the owned block: cleared, and passed on to the host at
// once, or a second after the last one it passed on (new buffers start with none passed on or due).
// Runs after every pass of the streaming loop; the request word is 0 on nearly every pass, and then
// whose block it is makes no difference, so only that word is read inline.
inline void checkBlockResetRequest(CAsioSample& driver) {
  if (driver.statusBlock == nullptr) return;
  const bool requested = blockLoad(driver.statusBlock->resetRequest) != 0;
  if (requested || driver.panelResetPending) forwardBlockResetRequest(driver, requested);
}

// One buffer switch to `half`: counts it, publishes `position` and `systemTime` for getSamplePosition,
// and, when callHost, calls the host: bufferSwitchTimeInfo with the time record (a pending rate change
// flagged once) when driver and host both use time info, bufferSwitch otherwise. Returns whether the
// time-info form was the one meant, called or not.
bool switchHostBuffers(CAsioSample& driver, UINT half, ULONGLONG& bufferSwitchCount, ULONGLONG position,
                       ULONGLONG systemTime, bool callHost);

}  // namespace stream_threads
