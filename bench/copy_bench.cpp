// The period path's copy kernels beside memcpy of the same bytes: one period of 512 stereo frames,
// the two channels' ASIO halves into the interleaved endpoint buffer. The counter "ratio" is memcpy's
// time over the kernel's, both measured in the same run (1.0: as fast as memcpy).
//
// The period path copies neighbouring channels in one pass (the pair forms); the per-channel forms are
// what a channel without a neighbour gets, and what a back end copying channel by channel gets.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/dop_marked_halves.h"
#include "bench/ratio_against_memcpy.h"
#include "driver/core/sample_copy.h"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;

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
  const std::vector<std::vector<std::uint8_t>> halves = bench::dopMarkedHalves(channels, frames, width);
  std::vector<std::uint8_t> endpoint(frames * channels * width);
  bench::ratioAgainstMemcpy(state, endpoint, [&] { runPeriod<width>(form, halves, endpoint); });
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
  return bench::runCases(argc, argv, std::span<const Case>(cases), runCase);
}
