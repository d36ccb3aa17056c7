// A host that calls back into the driver from inside the driver's own calls to it on the host's
// thread: createBuffers' questions (asioMessage) and setSampleRate's report (sampleRateDidChange and
// the reset request). Buffer calls made from there are refused and leave the outer call whole; a
// last Release made from there destroys the object once the driver's call has returned.
#include <atomic>

#include "tests/driver/both_builds.h"
#include "tests/support/layer_holdings.h"

namespace zelvo::test {
namespace {

using namespace std::chrono_literals;

// A buffer call made from inside createBuffers' first question to the host.
struct NestedCallCase {
  const char* name;
  bool create;  // createBuffers, else disposeBuffers
};

class NestedBufferCallTest : public BothBuildsTest, public ::testing::WithParamInterface<NestedCallCase> {};

TEST_P(NestedBufferCallTest, IsRefusedAndTheOuterBuffersPlayAndGoWhole) {
  expectSessionsHoldNothing(2, [this] {
    openDriver(48000.0);
    if (HasFatalFailure()) return;
    const LONG size = preferredBufferSize();
    std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
    std::vector<ASIOBufferInfo> nestedEntries = outputEntries({0, 1});
    ASIOCallbacks nestedCallbacks = host.callbacks();
    std::optional<ASIOError> nested;
    host.onMessage = [&](LONG selector) {
      if (selector != kAsioEngineVersion || nested) return;
      nested = GetParam().create ? asio()->createBuffers(nestedEntries.data(), 2, size, &nestedCallbacks)
                                 : asio()->disposeBuffers();
    };
    const ASIOError created = createBuffers(entries, size);
    host.onMessage = nullptr;
    ASSERT_EQ(created, ASE_OK);
    ASSERT_TRUE(nested) << "createBuffers asked the host nothing";
    EXPECT_EQ(*nested, ASE_InvalidMode);
    ASSERT_EQ(asio()->start(), ASE_OK);
    EXPECT_TRUE(host.waitForSwitches(host.switches().size() + 2));
    ASSERT_EQ(asio()->stop(), ASE_OK);
    ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
    driver.reset();
    // Nothing of the object is left holding the device: the next one plays.
    openDriver(48000.0);
    if (!HasFatalFailure()) startAndEndSession();
  });
}

INSTANTIATE_TEST_SUITE_P(Calls, NestedBufferCallTest,
                         ::testing::Values(NestedCallCase{"CreateBuffers", true},
                                           NestedCallCase{"DisposeBuffers", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the host gives up its last reference to a running driver.
enum class ReleasePoint { rateReport, resetRequest, bufferQuestion };

struct ReleaseCase {
  const char* name;
  ReleasePoint point;
};

class ReleaseInsideHostCallTest : public BothBuildsTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseInsideHostCallTest, DestroysTheObjectOnlyOnceTheCallReturned) {
  DriverLibrary library;  // a reference of the test's own, so that DllCanUnloadNow can be asked
  playOneSession();
  if (HasFatalFailure()) return;
  const LayerHoldings before;

  openDriver(48000.0);
  if (HasFatalFailure()) return;
  IASIO* const asio = this->asio();
  std::atomic<bool> released = false;
  const auto release = [&] {
    if (released.exchange(true)) return;
    driver.reset();
  };
  const ReleasePoint point = GetParam().point;
  host.onRateChange = [&](ASIOSampleRate) {
    if (point == ReleasePoint::rateReport) release();
  };
  host.onMessage = [&](LONG selector) {
    if ((point == ReleasePoint::resetRequest && selector == kAsioResetRequest) ||
        (point == ReleasePoint::bufferQuestion && selector == kAsioSupportsTimeInfo))
      release();
  };
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASIOCallbacks callbacks = host.callbacks();
  const ASIOError created = asio->createBuffers(entries.data(), 2, preferredBufferSize(), &callbacks);
  if (point != ReleasePoint::bufferQuestion) {
    ASSERT_EQ(created, ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(2));
    EXPECT_EQ(asio->setSampleRate(44100.0), ASE_OK);
  }
  ASSERT_TRUE(released);
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "the object was not destroyed";
  const std::size_t switchesSeen = host.switches().size();
  EXPECT_FALSE(host.waitForSwitches(switchesSeen + 1, 50ms)) << "a callback after the destruction";
  EXPECT_EQ(LayerHoldings{}, before);
  host.onRateChange = nullptr;
  host.onMessage = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Points, ReleaseInsideHostCallTest,
                         ::testing::Values(ReleaseCase{"InSampleRateDidChange", ReleasePoint::rateReport},
                                           ReleaseCase{"InTheResetRequest", ReleasePoint::resetRequest},
                                           ReleaseCase{"InCreateBuffersQuestion",
                                                       ReleasePoint::bufferQuestion}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
