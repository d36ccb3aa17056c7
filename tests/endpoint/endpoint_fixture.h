// Driving the simulated endpoint's stream directly, as an exclusive-mode client would: the
// package device's render endpoint from this test's machine, formats, the stream event and the
// client's period loop.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "sim/record/device_record.h"
#include "tools/host/holders.h"

namespace endpointtest {

using zelvo::host::ComPtr;

struct ProfileSetting {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Applies the settings to this test's machine before the endpoint is opened.
void configureMachine(std::initializer_list<ProfileSetting> settings);

// An extensible PCM format as an exclusive-mode client builds it.
WAVEFORMATEXTENSIBLE pcmFormat(DWORD rate, WORD containerBits, WORD validBits, WORD channels);

// The duration of frames at rate in 100 ns units, truncated.
REFERENCE_TIME durationOf(UINT32 frames, DWORD rate);

// A client of the package device's render endpoint (the default one) initialised in exclusive event
// mode, stereo 32-bit at 48000 Hz, 480 frames a period: Initialize's result, or the first failure
// before it. The caller's thread is in a COM apartment.
HRESULT openExclusiveStream(ComPtr<IAudioClient>& client);

// Runs a peer client process (the program at host path `program`, such as endpoint_exclusive_peer)
// with mode as its one argument; its exit code.
DWORD runPeer(const char* program, const char* mode);

// An auto-reset event, closed with the holder.
class Event {
 public:
  Event() : handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (handle != nullptr) (void)CloseHandle(handle);  // nothing to do about a failed close here
  }
  HANDLE get() const { return handle; }

 private:
  HANDLE handle;
};

// The calling thread in the MMCSS task "Pro Audio", as an exclusive-mode client's streaming thread
// is, for as long as the holder lives: the device's clock runs above ordinary threads, so the client
// must not run below it either.
class ProAudioThread {
 public:
  ProAudioThread() : task(AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex)) {}
  ProAudioThread(const ProAudioThread&) = delete;
  ProAudioThread& operator=(const ProAudioThread&) = delete;
  ~ProAudioThread() {
    if (task != nullptr)
      (void)AvRevertMmThreadCharacteristics(task);  // the thread's task ends with it anyway
  }

 private:
  DWORD taskIndex = 0;
  HANDLE task;
};

class EndpointTest : public testing::Test {
 protected:
  ProAudioThread proAudio;  // first: the thread streams at its priority from the start
  // A fresh audio client of the package device's render endpoint.
  ComPtr<IAudioClient> activate();
  // activate, then Initialize in exclusive event mode for periodFrames frames; the render client
  // and the event are set up; the stream is not started.
  void openStream(const WAVEFORMATEXTENSIBLE& format, UINT32 periodFrames);

  // Fills the free period with bytes from source (advancing it) and releases it.
  void releasePeriod(std::span<const std::uint8_t>& source);
  // Primes the stream with the first period of source, starts it, and answers events with the rest
  // until the device has taken it all; a period is released only when the buffer is free, so a
  // client held up by the rig's scheduler gets a glitch, not a refused GetBuffer. Leaves it running.
  void playAll(std::span<const std::uint8_t> source);
  // Stop and release the stream; the stream's record, which must be the machine's only one.
  zw::sim::record::StreamRecord stopAndClose();
  // playAll, then stopAndClose.
  zw::sim::record::StreamRecord playAndClose(std::span<const std::uint8_t> source);
  // Waits for the stream's event (true) or gives up after timeoutMs.
  bool waitForPeriod(DWORD timeoutMs = 2000);

  zelvo::host::ComApartment apartment;
  ComPtr<IAudioClient> client;
  ComPtr<IAudioRenderClient> render;
  Event event;
  UINT32 bufferFrames = 0;
  UINT32 frameBytes = 0;
};

// A pattern in which every sample of every frame differs (as far as the container allows).
std::vector<std::uint8_t> distinctSamples(std::size_t frames, const WAVEFORMATEXTENSIBLE& format);

}  // namespace endpointtest
