// Times a copy kernel beside memcpy of the same bytes, both in one run: each timed batch runs the
// kernel `repetitions` times, then memcpy of as many bytes into the same destination as often. The
// benchmark's manual time is the kernel's; the counter "ratio" is memcpy's total time over the
// kernel's (1.0: as fast as memcpy). Benchmarks that use it are registered with UseManualTime(), as
// runCases does.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace bench {

inline constexpr int repetitions = 64;  // kernel and memcpy runs per timed batch

// `kernel` writes the bytes of `destination`; memcpy is timed filling the same bytes.
template <typename Kernel>
void ratioAgainstMemcpy(benchmark::State& state, std::span<std::uint8_t> destination, Kernel&& kernel) {
  const std::vector<std::uint8_t> flat(destination.size(), 1);
  using Clock = std::chrono::steady_clock;
  Clock::duration kernelTime{};
  Clock::duration memcpyTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      kernel();
      benchmark::ClobberMemory();
    }
    const auto middle = Clock::now();
    for (int r = 0; r < repetitions; ++r) {
      std::memcpy(destination.data(), flat.data(), flat.size());
      benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    kernelTime += middle - start;
    memcpyTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(memcpyTime).count() / std::chrono::duration<double>(kernelTime).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * repetitions *
                          static_cast<std::int64_t>(flat.size()));
}

// The main of a benchmark program: one benchmark per case, named `name`, each running run(state,
// case) with manual time; then those the command line selects.
template <typename Case, typename Run>
int runCases(int argc, char** argv, std::span<const Case> cases, Run run) {
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(c.name, [&c, run](benchmark::State& state) {
      run(state, c);
    })->UseManualTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
