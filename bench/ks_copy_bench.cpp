// outputReady's packet copy (driver/ks/packet_copy.h) beside memcpy of the same bytes: one ASIO
// period of 512 frames of a stereo pin, both channels' halves into the packet's block in one run,
// plainly for 2-, 3- and 4-byte samples and with the DoP scan for 3 and 4. The counter "ratio" is
// memcpy's time over the copy's, both measured in the same run (1.0: as fast as memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "driver/ks/packet_copy.h"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;
constexpr int repetitions = 64;  // copy and memcpy runs per timed batch

struct Case {
  const char* name;
  std::size_t width;  // bytes per sample
  PacketCopyMode mode;
};

constexpr Case cases[] = {
    {"packet16", 2, PacketCopyMode::plain},          {"packet24", 3, PacketCopyMode::plain},
    {"packet32", 4, PacketCopyMode::plain},          {"packetDopScan24", 3, PacketCopyMode::dopScan},
    {"packetDopScan32", 4, PacketCopyMode::dopScan},
};

void copyAgainstMemcpy(benchmark::State& state, const Case& c) {
  // DoP markers alternating per sample, so the scan tests every sample and finds DoP.
  std::vector<std::vector<std::uint8_t>> halves(channels, std::vector<std::uint8_t>(frames * c.width));
  for (auto& half : halves)
    for (std::size_t k = 0; k < frames; ++k) {
      for (std::size_t b = 0; b + 1 < c.width; ++b) half[k * c.width + b] = static_cast<std::uint8_t>(k + b);
      half[k * c.width + c.width - 1] = k % 2 == 0 ? sample_copy::dopMarkerEven : sample_copy::dopMarkerOdd;
    }
  std::vector<std::uint8_t> packet(frames * channels * c.width);
  std::vector<std::uint8_t> flat(packet.size(), 1);
  const ChannelRun run{packet.data(), channels * c.width, {halves[0].data(), halves[1].data()}, frames};
  using Clock = std::chrono::steady_clock;
  Clock::duration copyTime{};
  Clock::duration memcpyTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      benchmark::DoNotOptimize(copyRun(c.width, c.mode, run));
      benchmark::ClobberMemory();
    }
    const auto middle = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      std::memcpy(packet.data(), flat.data(), flat.size());
      benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    copyTime += middle - start;
    memcpyTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(memcpyTime).count() / std::chrono::duration<double>(copyTime).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * repetitions * flat.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      copyAgainstMemcpy(state, c);
    })->UseManualTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
