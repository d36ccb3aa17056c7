// The fuzzer's machine and the running of one sequence.
#include "tests/fuzz/fuzz_session.h"

#include <sstream>
#include <string>

namespace zelvo::fuzz {

// Runs sequences on fresh runners and turns what they find into test failures. faultsOf gathers
// the runner's faults and, once takeBaseline has run, compares the layer's counts with the
// baseline; runSequence reports the result. holdingsUnchanged makes the same comparison without
// asking baselineTaken, so takeBaseline has to come before it.
Sequence fixedSequence(std::initializer_list<Step> steps, CallbackAction action) {
  return Sequence{0, action, true, std::vector<Step>(steps)};
}

void FuzzTest::SetUp() {
  DriverTest::SetUp();
  // A fatal failure leaves only the base SetUp, not this one, so it has to be asked for here.
  if (HasFatalFailure()) return;
  const std::string scale = std::to_string(fuzzTimeScale);
  test::setProfile("device.endpoint", "time_scale", scale.c_str());
  test::setProfile("device.ks", "time_scale", scale.c_str());
}

std::vector<std::string> FuzzTest::faultsOf(const Sequence& sequence) {
  // Each sequence starts from the same settings, so a seed replays alone as it ran in a series.
  (void)RegDeleteTreeA(HKEY_CURRENT_USER, test::settingsKey);  // a missing key is already what is wanted
  SequenceRunner runner(sequence, RunnerOptions{kernelStreamingBuild, fuzzTimeScale}, guard);
  std::vector<std::string> faults = runner.run();
  switchesSeen += runner.switches();
  // Constructing this object takes the counts. The runner still exists here, but a run that
  // created a driver has already released it.
  const test::LayerHoldings now;
  if (baselineTaken && !(now == baseline)) {
    std::ostringstream held;
    held << "the layer holds " << now << "; before the sequence it held " << baseline;
    faults.push_back(held.str());
  }
  return faults;
}

bool FuzzTest::runSequence(const Sequence& sequence) {
  const std::vector<std::string> faults = faultsOf(sequence);
  if (faults.empty()) return true;
  std::string report;
  for (const std::string& fault : faults) report += "  " + fault + "\n";
  ADD_FAILURE() << describe(sequence) << "found:\n" << report;
  return false;
}

void FuzzTest::takeBaseline() {
  // With the flag cleared, faultsOf does not compare this first session with an older baseline,
  // and what it loads for good is counted below.
  baselineTaken = false;
  (void)runSequence(fixedSequence({{Op::init, 0},
                                   {Op::createBuffers, 0, SizeKind::preferred},
                                   {Op::start, 0},
                                   {Op::run, 1},
                                   {Op::stop, 0},
                                   {Op::disposeBuffers, 0},
                                   {Op::release, 0}}));
  baseline = test::LayerHoldings{};
  baselineTaken = true;
}

bool FuzzTest::holdingsUnchanged(const Sequence& sequence) {
  const test::LayerHoldings now;
  if (now == baseline) return true;
  ADD_FAILURE() << describe(sequence) << "left the layer holding " << now << "; before it held " << baseline;
  return false;
}

}  // namespace zelvo::fuzz
