// What createBuffers, disposeBuffers, start and stop check before they act, and the wait for the
// streaming thread's acknowledgement.
#pragma once

#include "driver/core/asio_sample.h"

// The largest buffer size createBuffers takes: a half of the widest (4-byte) samples stays within
// what a signed 32-bit byte count can address.
inline constexpr LONG maximumBufferSize = 0x7FFFFFFF / 4;

// The host's request, checked before anything is prepared: callbacks present; a channel count that
// is not negative and an array for it; a buffer size from 1 to maximumBufferSize that gives at least
// one device frame (32 samples at a native DSD rate); every entry of a direction with channels names
// a channel below that direction's count, and no channel twice. Entries of a direction without
// channels are left alone (an output-only driver ignores input entries). ASE_OK or
// ASE_InvalidParameter.
ASIOError checkBufferRequest(const CAsioSample& driver, const ASIOBufferInfo* bufferInfos, LONG numChannels,
                             LONG bufferSize, const ASIOCallbacks* callbacks, LONG inputs, LONG outputs);

// True on the streaming thread, that is inside one of the host's callbacks.
bool onStreamingThread(const CAsioSample& driver);

// Waits for ackEvent, without a time-out, unless the streaming thread ends first (or is missing):
// false then, since no acknowledgement can come.
bool waitForAcknowledgement(const CAsioSample& driver);
