// The period path's copy kernels beside memcpy of the same bytes: one period of 512 stereo frames,
// the two channels' ASIO halves into the interleaved endpoint buffer. The counter "ratio" is memcpy's
// time over the kernel's, both measured in the same run (1.0: as fast as memcpy).
//
// The period path copies neighbouring channels in one pass (the pair forms); the per-channel forms are
// what a channel without a neighbour gets, and what a back end copying channel by channel gets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "driver/core/sample_copy.h"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;
constexpr int repetitions = 64;  // kernel and memcpy runs per timed batch

enum class Form { plainPair, dopScanPair, dsdIdleFillPair, plain, dopScan, dsdIdleFill };

struct Case {
  const char* name;
  Form form;
  std::size_t width;  // bytes per sample
};

constexpr Case cases[] = {
    {"plain16", Form::plainPair, 2},           {"plain24", Form::plainPair, 3},
    {"plain32", Form::plainPair, 4},           {"dopScan24", Form::dopScanPair, 3},
    {"dopScan32", Form::dopScanPair, 4},       {"dsdIdleFill", Form::dsdIdleFillPair, 4},
    {"plain16PerChannel", Form::plain, 2},     {"plain24PerChannel", Form::plain, 3},
    {"plain32PerChannel", Form::plain, 4},     {"dopScan24PerChannel", Form::dopScan, 3},
    {"dopScan32PerChannel", Form::dopScan, 4}, {"dsdIdleFillPerChannel", Form::dsdIdleFill, 4},
};

// One period in the given form.
template <std::size_t width>
void runPeriod(Form form, const std::vector<std::vector<std::uint8_t>>& halves,
               std::vector<std::uint8_t>& endpoint) {
  constexpr std::size_t stride = channels * width;
  std::uint8_t* destination = endpoint.data();
  const std::uint8_t* first = halves[0].data();
  const std::uint8_t* second = halves[1].data();
  switch (form) {
    case Form::plainPair:
      return sample_copy::plainCopyPair<width>(destination, stride, first, second, frames);
    case Form::dsdIdleFillPair:
      return sample_copy::dsdIdleFillPair(destination, stride, frames);
    case Form::dopScanPair:
      if constexpr (width != 2)
        benchmark::DoNotOptimize(
            sample_copy::dopScanCopyPair<width>(destination, stride, first, second, frames));
      return;
    default:
      break;
  }
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const std::uint8_t* source = halves[channel].data();
    switch (form) {
      case Form::plain:
        sample_copy::plainCopy<width>(destination + channel * width, stride, source, frames);
        break;
      case Form::dsdIdleFill:
        sample_copy::dsdIdleFill(destination + channel * width, stride, frames);
        break;
      default:
        if constexpr (width != 2)
          benchmark::DoNotOptimize(
              sample_copy::dopScanCopy<width>(destination + channel * width, stride, source, frames));
        break;
    }
  }
}

template <std::size_t width>
void copyAgainstMemcpy(benchmark::State& state, Form form) {
  // DoP markers alternating per sample, so the DoP forms test every sample and find DoP.
  std::vector<std::vector<std::uint8_t>> halves(channels, std::vector<std::uint8_t>(frames * width));
  for (auto& half : halves)
    for (std::size_t k = 0; k < frames; ++k) {
      for (std::size_t b = 0; b + 1 < width; ++b) half[k * width + b] = static_cast<std::uint8_t>(k + b);
      half[k * width + width - 1] = k % 2 == 0 ? sample_copy::dopMarkerEven : sample_copy::dopMarkerOdd;
    }
  std::vector<std::uint8_t> endpoint(frames * channels * width);
  std::vector<std::uint8_t> flat(frames * channels * width, 1);
  using Clock = std::chrono::steady_clock;
  Clock::duration kernelTime{};
  Clock::duration memcpyTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      runPeriod<width>(form, halves, endpoint);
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

void runCase(benchmark::State& state, const Case& c) {
  switch (c.width) {
    case 2:
      return copyAgainstMemcpy<2>(state, c.form);
    case 3:
      return copyAgainstMemcpy<3>(state, c.form);
    default:
      return copyAgainstMemcpy<4>(state, c.form);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      runCase(state, c);
    })->UseManualTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
