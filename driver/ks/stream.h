// The kernel-streaming back end's pins and streaming thread.
//
// Set-up (pin_setup.cpp, host's thread): createBuffers calls prepareDirection, which gives every
// host channel two zero-filled halves, creates each used render pin with as many channels as its
// highest requested channel (more if the device refuses that count) and gives it eight silent
// packets of one ASIO period each (zeros, or the DSD idle byte 0x69 at a native DSD rate, which
// channels without buffers keep for the whole stream); then the streaming and watchdog threads start
// (driver/core/stream_threads.h). disposeBuffers ends the threads and calls releaseDirection.
//
// The streaming thread (stream_thread.cpp) waits on the four controlEvents (exit, start, stop, reset
// request) and the packet events of pin slots 0 to 2 of the active output record (index
// 4 + 8 * slot + packet). Start takes the pins through ACQUIRE to PAUSE, queues bufferCount (2)
// silent packets, waits 10 ms, runs the pins and acknowledges on ackEvent; stop waits 30 ms, takes
// them back to STOP and acknowledges. Packet j of every pin belongs to ASIO half j mod 2. When every
// open pin has completed its packet n mod 8, period n is complete: the host is called for half
// n mod 2 (signalBufferSwitch) and packet (n + 2) mod 8 is queued, so what the host writes during
// period n plays at period n + 2. Periods are counted per pin in ring order, not by the index the
// wait returns: the wait reports the lowest signalled event, so after a late wake packet 0 would
// come before packet 7. A packet that completes with an error (the device went away) is no period.
// The host's samples reach the packet through outputReady (copyOutputHalf), which the driver runs
// itself after bufferSwitchTimeInfo, or the host calls from its callback or, shortly after it, from a
// thread of its own; a host that has called outputReady at all is waited for up to half a period.
// Without it the driver copies the half itself before queueing (OutputCopy).
//
// Shared fields, without locks: the streaming thread writes the counters (streamState) and the
// published position and time, read by the host's thread through getSamplePosition and outputReady;
// outputReady writes only into a packet that is not queued. All are read and written through
// std::atomic_ref. The period path allocates nothing and takes no lock.
#pragma once

#include "driver/core/asio_sample.h"

// The wire format of the open pins, fixed by createBuffers: sample width, native DSD, DoP rate.
void chooseStreamFormat(CAsioSample& driver, const KsRateRecord& record);

// One ASIO half h into packet k of every open pin of record: each active channel's samples at its
// place in the pin's frames, in the copy mode of the stream (plain, or the DoP scan with its
// bookkeeping). Channels without buffers keep what the packet holds.
void copyOutputHalf(CAsioSample& driver, KsRateRecord& record, UINT packetIndex, UINT half);

// The half of the switch just published (n = the published position / B) into packet
// (n + bufferCount) mod 8, the one queued after the switch.
void copySwitchHalf(CAsioSample& driver, KsRateRecord& record);
