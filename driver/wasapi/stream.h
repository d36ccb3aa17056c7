// The exclusive stream and the streaming thread of the WASAPI back end.
//
// Set-up (stream_setup.cpp, host's thread): createBuffers calls prepareDirection, which gives every
// host channel two zero-filled halves and opens one exclusive, event-driven render stream per endpoint
// slot with one WASAPI period per ASIO half; then queryHostSupport asks the host which callbacks it
// takes and startStreamingThreads starts the watchdog and streaming threads. disposeBuffers runs
// stopStreamingThreads (watchdog first, then the streaming thread) and releaseDirection. Starting,
// ending and the watchdog are the same in both back ends (driver/core/stream_threads.h).
//
// Threads (stream_thread.cpp):
// - streaming thread: waits on the four controlEvents (exit, start, stop, reset request) and the 30
//   slot events of the active record. Start primes the endpoint with one period, starts the clients
//   and acknowledges on ackEvent; stop stops and resets them and acknowledges. On each endpoint event
//   it copies the half h = (sampleTotal / B - 1) mod 2 into the endpoint (copyRenderPeriod), then
//   calls the host for the same half (signalBufferSwitch): the first switch is half 1 at position B.
//   The samples a host writes into a half are played two periods later. An event that finds the
//   endpoint still holding the last period (the device has not taken it yet: a late release crossed
//   the device's next event) moves nothing, so no half is refilled before it was played.
// - watchdog thread (driver/core/stream_threads.cpp): one shot. The streaming thread re-arms
//   watchdogTimer to 2 s on start, on every event and on a reset request; when it fires the watchdog
//   sets the reset-request command and ends.
//
// Shared fields, without locks: the host's thread writes startRequested, stopRequested and rateChanged
// and reads publishedSamplePosition/publishedSystemTime; the streaming thread writes the counters and
// dopCommandSent (the host's thread touches it only after the thread has stopped). All are read and
// written through std::atomic_ref.
#pragma once

#include "driver/core/asio_sample.h"
#include "driver/wasapi/period_copy_plan.h"

// One exclusive render stream: activates a client on the endpoint, initialises it with the given PCM
// format and one period of periodFrames as both buffer duration and periodicity, hands it the event
// and gets its render service. On failure both out pointers are released and cleared.
HRESULT openRenderStream(IMMDevice* endpoint, IAudioClient** audioClient, IAudioRenderClient** renderClient,
                         HANDLE event, UINT rate, WORD containerBits, WORD validBits, WORD channels,
                         UINT periodFrames);

// The channel mask of a stream with this many channels.
DWORD channelMaskFor(WORD channels);

// One period of an endpoint slot from ASIO half `half`, as the slot's plan says. False when the
// endpoint had no room for a period (AUDCLNT_E_BUFFER_TOO_LARGE): nothing was copied. Any other
// refusal plays as a glitch.
bool copyRenderPeriod(CAsioSample& driver, const SlotCopyPlan& plan, UINT half);
// Fills the first period of every streaming slot: DSD idle bytes, DoP idle samples or silence.
void primeRenderBuffers(CAsioSample& driver, RateRecord& record);
// Publishes the position and time and calls the host's buffer switch for `half`.
void signalBufferSwitch(CAsioSample& driver, UINT half);
