// The 32-bit driver's streaming tests: the 64-bit tests' host (tests/driver/streaming_host.h) on a
// machine whose device streams through its kernel-streaming filter. The packet ring puts the host's
// first half into the third packet, so the device plays two silent periods first: what the pins
// played is checked with expectPlayedAsWritten(..., primedPeriods).
#pragma once

#include "tests/driver/streaming_host.h"
#include "tests/ks/ks_time_scale.h"

namespace zelvo::test {

// The device's silent first periods: the packets primed before the first switch.
inline constexpr std::uint64_t primedPeriods = 2;

class KsStreamingTest : public StreamingTest {
 protected:
  // The bit depth setting (16, 24, 32) and the rate, then the driver opened as a host opens it.
  void openKsDriver(ASIOSampleRate rate, DWORD bits);
};

// A pattern of `channels` channels of `bits`-bit samples at rate, every sample different.
media::PcmAudio testPattern(UINT rate, std::uint16_t channels, std::uint16_t bits, std::size_t frames);

}  // namespace zelvo::test
