// What createBuffers, disposeBuffers, start and stop check before they act, and the wait for the
// streaming thread's acknowledgement.
#pragma once

#include "driver/core/asio_sample.h"

// The host's request, checked before anything is prepared: callbacks present; a channel count that
// is not negative and an array for it; a buffer size within getBufferSize's minimum and maximum, and
// at a native DSD rate a whole number of device samples (32 bits each, so the host's bits fill the
// halves exactly and the sample position counts what is played); every entry of a direction with
// channels names a channel below that direction's count, and no channel twice. Entries of a
// direction without channels are left alone (an output-only driver ignores input entries). ASE_OK or
// ASE_InvalidParameter.
ASIOError checkBufferRequest(const CAsioSample& driver, const ASIOBufferInfo* bufferInfos, LONG numChannels,
                             LONG bufferSize, const ASIOCallbacks* callbacks, LONG inputs, LONG outputs);

// True on the streaming thread, that is inside one of the host's callbacks.
bool onStreamingThread(const CAsioSample& driver);

// Waits for ackEvent, without a time-out, unless the streaming thread ends first (or is missing):
// false then, since no acknowledgement can come.
bool waitForAcknowledgement(const CAsioSample& driver);
