// A render pin of the test KS filter, strict as the rig's simulated pin: KS states change one step
// at a time along STOP, ACQUIRE, PAUSE, RUN; write-stream packets (overlapped, pended) are taken in
// every state but STOP and outside a reset, their samples read from the caller's process when they
// are queued. The device clock (a periodic timer DPC) ends one period every packet period, in real
// time at the pin's rate and the profile's time scale: each period plays the packet queued first
// when it began and completes it at its end; a period that began with nothing queued is a glitch.
// Leaving RUN puts the unfinished period's packet back, unplayed; STOP, KSRESET_BEGIN, cancellation
// and the pin's end complete queued packets as cancelled.
#pragma once

#include "sim/kernel/caller_memory.h"
#include "sim/ks-device/filter_device.h"
#include "sim/ks-device/ks_wire.h"

namespace zw::sim::ksdevice {

struct RenderPin;

// The pin a creation request asks for (KSPIN_CONNECT and KSDATAFORMAT in the caller's layout), or
// null with the status: the rig's pin checks (a render sink factory of the filter, the standard
// interface and medium, a valid priority, a consistent PCM format one of its ranges covers, a
// channel count the filter does not refuse) and one instance per factory.
RenderPin* createRenderPin(FilterDevice& filter, const uint8_t* request, ULONG size, bool caller32,
                           NTSTATUS& status);
// Stops the clock, cancels what is queued, records the pin's end and frees it.
void closeRenderPin(RenderPin* pin);
// A request on the pin's file: properties, reset, write-stream.
NTSTATUS renderPinIoctl(RenderPin& pin, IRP* irp);

}  // namespace zw::sim::ksdevice
