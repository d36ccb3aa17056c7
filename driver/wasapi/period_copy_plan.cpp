// The period copy plans of the streaming thread.
#include "driver/wasapi/period_copy_plan.h"

namespace {

// A channel's half is copied when its slot streams periods and the channel has that half; its
// sample lies within the stream's frame.
bool copied(const ChannelSlot& channel, const EndpointSlot& slot, UINT half) {
  return channel.endpointSlot == &slot && slot.streaming && slot.periodFrames != 0 &&
         channel.buffers[half] != nullptr && channel.channelIndex < slot.channelsUsed;
}

HalfCopyPlan planHalf(const RateRecord& record, const EndpointSlot& slot, std::size_t width, UINT half) {
  HalfCopyPlan plan{};
  UINT copiedChannels = 0;
  for (UINT k = 0; k < record.channelSlotCount && plan.runCount < plan.runs.size(); ++k) {
    const ChannelSlot& channel = record.channelSlots[k];
    if (!copied(channel, slot, half)) continue;
    PlannedRun& run = plan.runs[plan.runCount++];
    run = {channel.channelIndex * width, {static_cast<const BYTE*>(channel.buffers[half]), nullptr}};
    ++copiedChannels;
    // The next channel, when it is the next sample of the same frame, is copied in the same pass.
    if (k + 1 < record.channelSlotCount) {
      const ChannelSlot& next = record.channelSlots[k + 1];
      if (copied(next, slot, half) && next.channelIndex == channel.channelIndex + 1) {
        run.sources[1] = static_cast<const BYTE*>(next.buffers[half]);
        ++copiedChannels;
        ++k;
      }
    }
  }
  // The endpoint buffer holds what an earlier period left in it.
  plan.fillsSilence = copiedChannels < slot.channelsUsed;
  return plan;
}

}  // namespace

void planPeriodCopies(const CAsioSample& driver, const RateRecord& record, PeriodCopyPlans& plans) {
  const StreamState& format = driver.streamState;
  const std::size_t width = format.containerBytes;
  // DoP needs each half's markers looked at, native DSD its start's silence: those take copyChannels.
  const bool plain = !format.nativeDsd && !(format.dopRate && (width == 3 || width == 4));
  for (UINT i = 0; i < endpointSlotsPerRecord; ++i) {
    const EndpointSlot& slot = record.endpointSlots[i];
    SlotCopyPlan& plan = plans[i];
    plan.renderClient = i < record.endpointCount ? slot.renderClient : nullptr;
    plan.stride = slot.channelsUsed * width;
    plan.frames = slot.periodFrames;
    plan.silenceByte = format.nativeDsd ? sample_copy::dsdSilenceByte : 0;
    plan.plainCopy = plain ? sample_copy::plainRunCopy(width) : nullptr;
    for (UINT half = 0; half < 2; ++half) plan.halves[half] = planHalf(record, slot, width, half);
  }
}
