// Seeded sequences of IASIO calls against the driver: after every sequence the layer holds what it
// held before, and no call broke the contract the runner checks (sequence_runner.h).
//
// The default run takes a fixed set of seeds. A longer run, or one seed replayed:
//   ZELVO_FUZZ_FIRST_SEED=N ZELVO_FUZZ_SEQUENCES=M <test program>
// To narrow a failing sequence down, ZELVO_FUZZ_KEEP_STEPS=0,2,5 replays only those of its steps;
// ZELVO_FUZZ_SHRINK=1 looks for the shortest such list itself and prints it.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/fuzz/fuzz_session.h"

namespace zelvo::fuzz {
namespace {

constexpr std::uint64_t defaultFirstSeed = 1;
constexpr std::uint64_t defaultSequences = 150;
constexpr int failingSequencesShown = 3;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// The steps ZELVO_FUZZ_KEEP_STEPS names (comma-separated indices), or the whole sequence.
Sequence keptSteps(Sequence sequence) {
  const char* text = std::getenv("ZELVO_FUZZ_KEEP_STEPS");
  if (text == nullptr || *text == '\0') return sequence;
  std::vector<Step> kept;
  for (char* end = nullptr;; text = end + 1) {
    const unsigned long index = std::strtoul(text, &end, 10);
    if (end == text) break;
    if (index < sequence.steps.size()) kept.push_back(sequence.steps[index]);
    if (*end != ',') break;
  }
  sequence.steps = kept;
  return sequence;
}

class ZELVO_FUZZ_SUITE(AsioFuzzTest) : public FuzzTest {
 protected:
  // Leaves out one step after another while the sequence still finds a fault (in one of two runs,
  // as timing faults do not show every time), and prints what is left with the steps to keep.
  void shrink(Sequence sequence) {
    std::vector<std::size_t> original(sequence.steps.size());
    for (std::size_t n = 0; n < original.size(); ++n) original[n] = n;
    auto fails = [&](const Sequence& candidate) {
      return !faultsOf(candidate).empty() || !faultsOf(candidate).empty();
    };
    for (bool shorter = true; shorter;) {
      shorter = false;
      for (std::size_t n = 0; n < sequence.steps.size(); ++n) {
        Sequence candidate = sequence;
        candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(n));
        if (!fails(candidate)) continue;
        sequence = candidate;
        original.erase(original.begin() + static_cast<std::ptrdiff_t>(n));
        shorter = true;
        --n;
      }
    }
    std::string keep;
    for (const std::size_t n : original) keep += (keep.empty() ? "" : ",") + std::to_string(n);
    std::string found;
    for (const std::string& fault : faultsOf(sequence)) found += "  " + fault + "\n";
    std::printf("shortest found: %sZELVO_FUZZ_KEEP_STEPS=%s\n%s", describe(sequence).c_str(), keep.c_str(),
                found.c_str());
  }
};

TEST_F(ZELVO_FUZZ_SUITE(AsioFuzzTest), SeededSequencesKeepTheContractAndLeaveNothingBehind) {
  const std::uint64_t first = environmentNumber("ZELVO_FUZZ_FIRST_SEED", defaultFirstSeed);
  const std::uint64_t count = environmentNumber("ZELVO_FUZZ_SEQUENCES", defaultSequences);
  takeBaseline();
  ASSERT_FALSE(HasFailure()) << "the plain session before the sequences failed";
  const bool shrinking = environmentNumber("ZELVO_FUZZ_SHRINK", 0) != 0;
  int failing = 0;
  for (std::uint64_t seed = first; seed < first + count && failing < failingSequencesShown; ++seed) {
    const Sequence sequence = keptSteps(generateSequence(seed));
    if (runSequence(sequence)) continue;
    ++failing;
    if (shrinking) shrink(sequence);
  }
  std::printf("%llu sequences from seed %llu: %zu buffer switches\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(first), switchesSeen);
}

// The default seeds reach every call and every callback action, so the default run covers them all.
TEST(ZELVO_FUZZ_SUITE(AsioFuzzSequences), TheDefaultSeedsReachEveryCallAndAction) {
  std::set<Op> ops;
  std::set<CallbackAction> actions;
  for (std::uint64_t seed = defaultFirstSeed; seed < defaultFirstSeed + defaultSequences; ++seed) {
    const Sequence sequence = generateSequence(seed);
    actions.insert(sequence.action);
    for (const Step& step : sequence.steps) ops.insert(step.op);
  }
  EXPECT_EQ(ops.size(), static_cast<std::size_t>(Op::release) + 1);
  EXPECT_EQ(actions.size(), static_cast<std::size_t>(CallbackAction::referencePair) + 1);
}

}  // namespace
}  // namespace zelvo::fuzz
