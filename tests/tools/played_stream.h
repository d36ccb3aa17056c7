// What the simulated device played for the one stream of a test, with the periods of the rig's
// glitches taken out (the client's data then follows on unchanged), split into the silent lead-in
// that the driver plays before the host's first block and what follows it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/record/device_record.h"
#include "tools/media/dsd.h"
#include "tools/media/pcm.h"

namespace zelvo::test {

// Periods the device plays before the block a host writes at its first buffer switch: in the
// 64-bit driver the primed period and the two halves as they were before that switch; the 32-bit
// driver queues its packets two periods ahead.
inline constexpr std::uint64_t kWasapiLeadInPeriods = 3;
inline constexpr std::uint64_t kKsLeadInPeriods = 2;

struct PlayedPcm {
  zw::sim::record::StreamRecord stream;
  media::PcmFormat format;
  std::vector<std::uint8_t> leadIn;  // the lead-in's bytes
  media::PcmAudio content;           // everything after it
};

// The machine's only stream as PCM; fails the test when there is not exactly one closed stream.
std::optional<PlayedPcm> playedPcm(std::uint64_t leadInPeriods);

// Every frame of `source` reached the device in order after a silent lead-in, each sample scaled
// from the source's bits to the played ones as asio-host writes them.
void expectPlayedPcm(const PlayedPcm& played, const media::PcmAudio& source);

// The DSD bits one channel of the only stream carried while the device was in a native DSD mode:
// the lead-in's bytes and what follows.
struct PlayedDsd {
  std::vector<std::uint8_t> leadIn;
  std::vector<std::uint8_t> content;
};
std::optional<PlayedDsd> playedDsd(unsigned channel, std::uint64_t leadInPeriods);

// Both channels of `stream` reached the device in order after a lead-in of the DSD idle pattern.
void expectPlayedDsd(const media::DsdStream& stream, std::uint64_t leadInPeriods);

}  // namespace zelvo::test
