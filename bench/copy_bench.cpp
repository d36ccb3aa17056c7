// The period path's copy kernels beside memcpy of the same bytes: one period of 512 stereo frames,
// each channel copied from its ASIO half into the interleaved endpoint buffer. The counter "ratio" is
// memcpy's time over the kernel's, both measured in the same run (1.0: as fast as memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "driver/core/sample_copy.h"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;
constexpr int repetitions = 64;  // kernel and memcpy runs per timed batch

enum class Kernel { plain, dopScan, dsdIdleFill };

// One period: every channel's half into its place in the frame.
template <std::size_t width>
void runKernel(Kernel kernel, std::vector<std::vector<std::uint8_t>>& halves,
               std::vector<std::uint8_t>& endpoint) {
  for (std::size_t channel = 0; channel < channels; ++channel) {
    std::uint8_t* destination = endpoint.data() + channel * width;
    const std::uint8_t* source = halves[channel].data();
    switch (kernel) {
      case Kernel::plain:
        sample_copy::plainCopy<width>(destination, channels * width, source, frames);
        break;
      case Kernel::dopScan:
        benchmark::DoNotOptimize(
            sample_copy::dopScanCopy<width>(destination, channels * width, source, frames));
        break;
      case Kernel::dsdIdleFill:
        sample_copy::dsdIdleFill(destination, channels * width, frames);
        break;
    }
  }
}

template <std::size_t width>
void copyAgainstMemcpy(benchmark::State& state, Kernel kernel) {
  std::vector<std::vector<std::uint8_t>> halves(channels, std::vector<std::uint8_t>(frames * width));
  for (auto& half : halves)
    for (std::size_t k = 0; k < frames; ++k) half[k * width + width - 1] = k % 2 == 0 ? 0x05 : 0xFA;  // DoP
  std::vector<std::uint8_t> endpoint(frames * channels * width);
  std::vector<std::uint8_t> flat(frames * channels * width, 1);
  using Clock = std::chrono::steady_clock;
  Clock::duration kernelTime{};
  Clock::duration memcpyTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      runKernel<width>(kernel, halves, endpoint);
      benchmark::ClobberMemory();
    }
    const auto middle = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      std::memcpy(endpoint.data(), flat.data(), flat.size());
      benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    kernelTime += middle - start;
    memcpyTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(memcpyTime).count() / std::chrono::duration<double>(kernelTime).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * repetitions * flat.size());
}

void plain16(benchmark::State& state) {
  copyAgainstMemcpy<2>(state, Kernel::plain);
}
void plain24(benchmark::State& state) {
  copyAgainstMemcpy<3>(state, Kernel::plain);
}
void plain32(benchmark::State& state) {
  copyAgainstMemcpy<4>(state, Kernel::plain);
}
void dopScan24(benchmark::State& state) {
  copyAgainstMemcpy<3>(state, Kernel::dopScan);
}
void dopScan32(benchmark::State& state) {
  copyAgainstMemcpy<4>(state, Kernel::dopScan);
}
void dsdIdleFill(benchmark::State& state) {
  copyAgainstMemcpy<4>(state, Kernel::dsdIdleFill);
}

BENCHMARK(plain16)->UseManualTime();
BENCHMARK(plain24)->UseManualTime();
BENCHMARK(plain32)->UseManualTime();
BENCHMARK(dopScan24)->UseManualTime();
BENCHMARK(dopScan32)->UseManualTime();
BENCHMARK(dsdIdleFill)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
