// What the fuzzer's tests share: the machine set up for them, fixed sequences written as steps, and
// running a sequence with the layer's counts compared after it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/driver/driver_fixture.h"
#include "tests/fuzz/sequence_runner.h"
#include "tests/support/layer_holdings.h"

namespace zelvo::fuzz {

#if defined(ZELVO_FUZZ_KERNEL_STREAMING)
inline constexpr bool kernelStreamingBuild = true;
#else
inline constexpr bool kernelStreamingBuild = false;
#endif

// The test suites carry the build's name, so that the two programs' tests stay apart in ctest.
#if defined(ZELVO_FUZZ_KERNEL_STREAMING)
#define ZELVO_FUZZ_SUITE(name) Ks##name
#else
#define ZELVO_FUZZ_SUITE(name) Wasapi##name
#endif

// The device clocks run faster than real time: the checks are about calls and callbacks, and the
// stream only needs to switch. Under ThreadSanitizer, where the callbacks take many times longer,
// they run slower instead.
#if defined(__SANITIZE_THREAD__)
inline constexpr double fuzzTimeScale = 0.5;
#else
inline constexpr double fuzzTimeScale = 2;
#endif

// A sequence of the given steps, with the host's callback doing `action`.
Sequence fixedSequence(std::initializer_list<Step> steps, CallbackAction action = CallbackAction::none);

class FuzzTest : public test::DriverTest {
 protected:
  void SetUp() override;

  // Runs a sequence on a driver created for it, from the registry's settings removed: the faults
  // found, and once the baseline is taken, what the layer holds beyond it.
  std::vector<std::string> faultsOf(const Sequence& sequence);
  // faultsOf, each fault failing the test with the whole sequence. Returns whether it found none.
  bool runSequence(const Sequence& sequence);
  // Takes the layer's counts after a first plain session, which loads what stays for the process.
  void takeBaseline();
  // The layer holds what it held at the baseline; else a failure naming the sequence.
  bool holdingsUnchanged(const Sequence& sequence);

  HangGuard guard;
  test::LayerHoldings baseline;
  bool baselineTaken = false;
  std::size_t switchesSeen = 0;
};

}  // namespace zelvo::fuzz
