// The 32-bit driver's outputReady copy beside memcpy of the same bytes: one ASIO period of 512 frames
// of a stereo pin, both channels' halves into the packet's block in one run through
// sample_copy::copyRun, as copyOutputHalf (driver/ks/packet_copy.cpp) calls it, plainly for 2-, 3- and
// 4-byte samples and with the DoP scan for 3 and 4. The counter "ratio" is memcpy's time over the
// copy's, both measured in the same run (1.0: as fast as memcpy).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/dop_marked_halves.h"
#include "bench/ratio_against_memcpy.h"
#include "driver/core/sample_copy.h"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;

struct Case {
  const char* name;
  std::size_t width;  // bytes per sample
  sample_copy::CopyMode mode;
};

using sample_copy::CopyMode;
constexpr Case cases[] = {
    {"packet16", 2, CopyMode::plain},          {"packet24", 3, CopyMode::plain},
    {"packet32", 4, CopyMode::plain},          {"packetDopScan24", 3, CopyMode::dopScan},
    {"packetDopScan32", 4, CopyMode::dopScan},
};

void copyAgainstMemcpy(benchmark::State& state, const Case& c) {
  const std::vector<std::vector<std::uint8_t>> halves = bench::dopMarkedHalves(channels, frames, c.width);
  std::vector<std::uint8_t> packet(frames * channels * c.width);
  const sample_copy::ChannelRun run{
      packet.data(), channels * c.width, {halves[0].data(), halves[1].data()}, frames};
  bench::ratioAgainstMemcpy(state, packet,
                            [&] { benchmark::DoNotOptimize(sample_copy::copyRun(c.width, c.mode, run)); });
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runCases(argc, argv, std::span<const Case>(cases), copyAgainstMemcpy);
}
