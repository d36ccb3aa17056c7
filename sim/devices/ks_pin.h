// A render pin created on a simulated kernel-streaming filter (KsCreatePin): its KS state, its
// queue of write-stream packets and the device clock that plays them.
//
// States: KSPROPERTY_CONNECTION_STATE moves the pin one step at a time along STOP, ACQUIRE, PAUSE,
// RUN and back; a request that skips a step is refused and the pin keeps its state. Every change is
// a `ks-state` line of the pin's stream in the device record. Packets (IOCTL_KS_WRITE_STREAM,
// overlapped) are taken in every state but STOP: the pin copies the packet's data when it is queued,
// so the client's later writes into the block never reach the device.
//
// Periods: RUN starts the first period at once and the device clock ends one every packet period
// (the frames of the first packet written, at the pin's rate and the profile's time scale). Each
// period plays the packet that was queued first when it began and completes that packet when it
// ends (which sets the packet's event); a period that began with nothing queued plays silence and
// is a glitch. A client must therefore keep a packet queued ahead of the one playing. Leaving RUN
// stops the clock and puts the packet of the unfinished period back at the head of the queue, unplayed;
// STOP, IOCTL_KS_RESET_STATE (KSRESET_BEGIN) and the pin's end complete every queued packet with
// ERROR_OPERATION_ABORTED. Once the package device is unplugged (by this pin's unplug fault or any
// other), every request fails with ERROR_DEVICE_NOT_CONNECTED and the queued packets complete so.
//
// Instances: the pin holds its place among its factory's possible pins (ks_instances.h) until its
// handle is closed.
//
// Threads and locks: control requests (state, reset, the end of the pin) hold `control`; the clock
// thread never takes it, so a control request can wait for the clock while holding it. The queue and
// everything the clock thread shares with requests are guarded by `state`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sim/devices/endpoint_clock.h"
#include "sim/devices/endpoint_recorder.h"
#include "sim/devices/ks_instances.h"
#include "sim/devices/ks_profile.h"
#include "zwsim/devices.h"

namespace zw::sim::ks {

class KsPinFile : public zw::devices::DeviceFile {
 public:
  KsPinFile(const WAVEFORMATEXTENSIBLE& format, const KsStreamSettings& settings,
            std::unique_ptr<PinInstance> instance);
  KsPinFile(const KsPinFile&) = delete;
  KsPinFile& operator=(const KsPinFile&) = delete;
  // Stops the clock, aborts what is queued and closes the recording.
  ~KsPinFile() override;

  DWORD ioctl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned) override;

 private:
  using Clock = std::chrono::steady_clock;

  struct Packet {
    std::vector<BYTE> data;  // the packet's DataUsed bytes as they were when it was queued
    LPOVERLAPPED overlapped;
  };

  DWORD request(DWORD code, std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned);
  // True once the device is gone; the first call that finds it so aborts what is queued.
  bool deviceGone();
  DWORD property(std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned);
  DWORD setState(KSSTATE next);
  DWORD resetState(std::span<const BYTE> input);
  DWORD writeStream(std::span<BYTE> output);
  // With `state` held: completes every queued packet with error.
  void abortQueuedLocked(DWORD error);
  // With `state` held: the record's line of a state change, or its keeping until the stream exists.
  void recordStateLocked(KSSTATE from, KSSTATE to);
  // With `state` held: the period beginning now takes the oldest queued packet; false when there is
  // none, and the period is a glitch.
  bool beginPeriodLocked();
  // Records a glitch period (the stream's glitch number count) as silence.
  void recordGlitch(std::uint64_t count);

  static bool periodStep(void* pin);
  bool endPeriod();

  const std::unique_ptr<PinInstance> instance;  // given up last, once nothing of the pin runs
  const WAVEFORMATEXTENSIBLE format;
  const KsStreamSettings settings;
  std::mutex control;

  std::mutex state;  // guards everything below, except what only the clock thread touches
  KSSTATE ksState = KSSTATE_STOP;
  bool resetting = false;  // between KSRESET_BEGIN and KSRESET_END
  bool unplugged = false;  // the device went away: every later request fails
  bool stalled = false;    // the clock has stopped for good
  std::deque<Packet> queue;
  std::optional<Packet> playing;   // the packet of the period under way; empty in a glitch period
  std::uint32_t periodFrames = 0;  // frames of the first packet written; 0 before it
  std::optional<Clock::time_point> firstRun;
  std::uint64_t glitchCount = 0;
  std::unique_ptr<zw::sim::endpoint::Recorder> recorder;         // opened with the first packet
  std::vector<std::pair<KSSTATE, KSSTATE>> changesBeforeStream;  // logged once the recorder exists

  std::vector<BYTE> silence;  // one period of zeros
  zw::sim::endpoint::DeviceClock clock;
};

// The pin a connection request asks for, or null with the Win32 error: the request must name a
// render (data flow in, sink) pin factory of the filter through the standard streaming interface
// and medium with a valid priority, and carry a PCM WAVEFORMATEX or extensible format, with a
// consistent block size and byte rate, that one of the pin's data ranges covers and whose channel
// count the filter does not refuse; and the factory must have a free place (ERROR_NO_SYSTEM_RESOURCES
// otherwise). counts are the pins of the filter handle the request came through.
std::shared_ptr<zw::devices::DeviceFile> createKsPin(const KsFilterConfig& config,
                                                     const std::shared_ptr<FilterPinCounts>& counts,
                                                     std::span<const BYTE> connect, DWORD& error);

}  // namespace zw::sim::ks
