// The operations every back end provides to the driver core. Each driver deliverable links the
// core with one back end, which also supplies backend_records.h (its per-rate records, its rate
// table and its device references, found on the deliverable's include path).
#pragma once

#include "asio/asio.h"
#include "backend_records.h"
#include "platform/win32.h"

class CAsioSample;

// The back end's streaming thread: its commands and the period loop, until the exit command. The core
// starts and ends the thread (driver/core/stream_threads.h).
void streamingThreadMain(CAsioSample& driver);

namespace backend {

// The creation probe, run by the class factory on every new driver object: claims an unowned
// status block for clsid, stores clsid as the object's owner class ID, finds the device, learns the
// bit depths it accepts and enters state 1. Without the device it fails and creation fails.
HRESULT creationProbe(CAsioSample& driver, REFCLSID clsid);

// init's first step: finds the device again and keeps it for streaming.
HRESULT openStreamingDevice(CAsioSample& driver);

// init: one auto-reset event for every streaming slot of every per-rate record.
void createSlotEvents(CAsioSample& driver);

// init, once per direction after the bit depth is chosen: lays out the direction's per-rate records.
// S_OK when at least one record is supported.
HRESULT buildRateTable(CAsioSample& driver, int direction);

// init, after the tables: whether the device's output streams take 32-bit samples at rate, as a
// native DSD stream at that carrier rate needs (the tables are built for the bit depth in use).
bool streamsThirtyTwoBits(CAsioSample& driver, UINT rate);

// getChannelInfo: whether channel of record has buffers and an open stream, and its channel group.
void describeChannel(const CAsioSample& driver, int direction, LONG channel, ASIOBool& isActive,
                     LONG& channelGroup);

// createBuffers, per direction with channels: the host's buffer halves for the entries of that
// direction and the device streams that carry them. ASE_OK, ASE_NoMemory or ASE_InvalidParameter.
ASIOError prepareDirection(CAsioSample& driver, int direction, ASIOBufferInfo* bufferInfos, UINT count,
                           LONG bufferSize, BackendRateRecord* record);

// disposeBuffers, after the threads have ended: closes the streams and frees the halves. 0.
ASIOError releaseDirection(CAsioSample& driver, int direction, BackendRateRecord* record);

// createBuffers, once the streams exist and the callbacks are copied: the streaming thread (idle until
// its start command) and the watchdog thread. ASE_OK, or ASE_NoMemory with no thread left behind.
// The same in both back ends (driver/core/stream_threads.cpp), around streamingThreadMain.
ASIOError startStreamingThreads(CAsioSample& driver);

// createBuffers: asks the host which optional features it supports. 0.
ASIOError queryHostSupport(CAsioSample& driver);

// disposeBuffers: ends the watchdog thread, then the streaming thread, and waits for both. 0.
ASIOError stopStreamingThreads(CAsioSample& driver);

// outputReady, in every state: while running, the kernel-streaming build copies the host's current
// half into the packet queued next but one (and learns that the host calls it); the WASAPI build
// copies on the device's events and does nothing here. ASE_OK.
ASIOError outputReady(CAsioSample& driver);

// Destruction: closes the slot events, releases what the per-rate records own and the device
// references, and empties the device lists.
void releaseDeviceResources(CAsioSample& driver);

}  // namespace backend
