// The exclusive-mode stream of a simulated endpoint: what IAudioClient and IAudioRenderClient do
// after Initialize, and the device side that plays the stream.
//
// The endpoint buffer holds one period (the buffer size). The client fills it with GetBuffer and
// ReleaseBuffer; a stream is primed by filling it before Start. Once started, the device clock
// wakes once per period: the first time one period after Start. Each time the device takes the
// whole period the client released (the primed one first), records it and signals the stream's
// event, so the client has one period to release the next. A period that is not complete and
// released one period after that event is a glitch: the device plays silence for it, and what the
// client released so far stays in the buffer. The period is counted from the event, not from the
// clock's due time: when the clock thread itself woke late (the rig's host held it up), the device
// waits for the release up to one period after its event, so the lateness of the simulation's own
// thread is never counted against the client. Stop keeps the buffer; Reset empties it.
//
// Threads and locks: control calls (Initialize, Start, Stop, Reset, the end of the stream) hold
// `control` and are serialised by it; the clock thread never takes it, so Stop can wait for the
// clock thread while holding it. Everything the clock thread shares with the client's calls is
// guarded by `state`. The period step takes no allocation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/devices/endpoint_clock.h"
#include "sim/devices/endpoint_machine.h"
#include "sim/devices/endpoint_profile.h"
#include "sim/devices/endpoint_recorder.h"
#include "sim/devices/endpoint_stream_settings.h"

namespace zw::sim::endpoint {

class Stream {
 public:
  explicit Stream(const EndpointConfig& config) : config(config) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Stops the clock and closes the recording.
  ~Stream();

  HRESULT initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                     REFERENCE_TIME periodicity, const WAVEFORMATEX* format);
  HRESULT bufferSize(UINT32* frames);
  HRESULT latency(REFERENCE_TIME* latency);
  HRESULT padding(UINT32* frames);
  HRESULT start();
  HRESULT stop();
  HRESULT reset();
  HRESULT setEventHandle(HANDLE event);
  // Whether a service may be handed out now.
  HRESULT serviceAvailable();

  HRESULT getBuffer(UINT32 framesRequested, BYTE** data);
  HRESULT releaseBuffer(UINT32 framesWritten, DWORD flags);

 private:
  using Clock = std::chrono::steady_clock;

  // Initialize in shared mode: the device is in use or takes no shared streams.
  HRESULT sharedModeAnswer() const;
  static bool periodStep(void* stream);
  // The profile's late clock: every few periods the step is held up, as when the rig's host is slow
  // to wake the clock thread.
  void holdUpLateStep();
  bool playPeriod();
  // With `state` held: true once the stream is invalidated; an unplug that is due now happens here.
  bool unpluggedLocked(Clock::time_point now);
  // With `state` held: the client has released the whole next period.
  bool periodReadyLocked() const { return pendingFrames == bufferFrames && heldFrames == 0; }

  const EndpointConfig& config;
  std::mutex control;

  std::mutex state;  // guards everything below, except what only the clock thread touches
  bool initialized = false;
  bool eventDriven = false;
  UINT32 bufferFrames = 0;
  UINT32 blockAlign = 0;
  UINT32 rate = 0;
  StreamSettings settings;
  std::vector<BYTE> endpointBuffer;  // the client's view: bufferFrames frames
  UINT32 pendingFrames = 0;          // released and not yet played
  UINT32 heldFrames = 0;             // handed out by GetBuffer and not yet released
  HANDLE event = nullptr;
  bool running = false;
  bool invalidated = false;  // unplugged: every later call fails
  bool stalled = false;      // the clock has stopped for good
  std::optional<Clock::time_point> firstStart;
  std::uint64_t glitchCount = 0;
  Clock::duration periodLength{};      // the device's period while running
  Clock::time_point signalledAt;       // when the event asked for the period being filled
  std::uint64_t clockSteps = 0;        // period steps since the clock started
  std::uint64_t releasedPeriods = 0;   // whole periods released since the stream started
  std::uint64_t bufferRequests = 0;    // GetBuffer calls while running, for the buffer-error fault
  std::uint64_t bufferErrors = 0;      // GetBuffer calls the buffer-error fault refused
  std::condition_variable released;    // a whole period has been released
  std::unique_ptr<Recorder> recorder;  // set by Initialize, kept to the end of the stream
  UINT32 alignedFrames = 0;            // after an unaligned Initialize: the next aligned buffer size

  std::vector<BYTE> playBuffer;  // the period being played: the clock thread's only
  DeviceClock clock;
  machine::ExclusiveClaim claim;  // the endpoint, from Initialize to the end of the stream
};

}  // namespace zw::sim::endpoint
