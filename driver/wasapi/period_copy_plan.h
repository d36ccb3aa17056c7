// How the streaming thread copies each endpoint slot's period, worked out once when the thread starts.
// From createBuffers to disposeBuffers, which the thread's life spans, the record's channels, their
// buffers, the streams and the stream's format do not change: so the period path neither walks the
// channel slots nor chooses its copy loop again.
#pragma once

#include <array>
#include <cstddef>

#include "driver/core/asio_sample.h"
#include "driver/core/sample_copy.h"

// One channel, or two neighbours whose samples follow each other in the frame.
struct PlannedRun {
  std::size_t offset;      // the first channel's sample in the endpoint buffer's first frame
  const BYTE* sources[2];  // the channels' halves; the second is null for a run of one
};

// What one half of one slot's period takes: its channels with buffers of that half, in channel order.
struct HalfCopyPlan {
  bool fillsSilence;  // fewer channels than the stream carries: the others get the stream's silence
  UINT runCount;
  std::array<PlannedRun, 2> runs;  // an endpoint carries two channels at most
};

struct SlotCopyPlan {
  // The slot's render service, not owned: the record holds it until the thread has ended. Null for a
  // slot that moves nothing (beyond the record's endpoints, or without a stream).
  IAudioRenderClient* renderClient;
  UINT32 frames;                   // the stream's period, in frames (samples per channel)
  std::size_t stride;              // bytes from one frame to the next
  BYTE silenceByte;                // zeros, or the DSD idle byte at a native DSD rate
  sample_copy::RunCopy plainCopy;  // the loop of the stream's width; null when DoP or DSD need a look
  std::array<HalfCopyPlan, 2> halves;
};

using PeriodCopyPlans = std::array<SlotCopyPlan, endpointSlotsPerRecord>;

// The plans of every endpoint slot of the record, for the stream the driver has set up.
void planPeriodCopies(const CAsioSample& driver, const RateRecord& record, PeriodCopyPlans& plans);
