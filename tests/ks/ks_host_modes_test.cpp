// Hosts without time info: outputReady is optional in ASIO. A host that calls it from its callback
// has its half copied then; for one that never calls it the driver copies the half itself once the
// callback returns. Either is played bit for bit.
#include "tests/ks/ks_streaming.h"

namespace zelvo::test {
namespace {

constexpr UINT rate = 48000;
constexpr LONG bufferSize = 480;
constexpr std::size_t switches = 10;

class KsHostModeTest : public KsStreamingTest {
 protected:
  void SetUp() override {
    KsStreamingTest::SetUp();
    host.timeInfoAnswer = 0;
    openKsDriver(rate, 24);
  }
};

// Whether the host calls outputReady from its callback.
struct HostModeCase {
  const char* name;
  bool callsOutputReady;
};

class KsHostModeCaseTest : public KsHostModeTest, public ::testing::WithParamInterface<HostModeCase> {};

TEST_P(KsHostModeCaseTest, TheHostsHalvesArePlayedAsWritten) {
  if (HasFatalFailure()) return;
  const media::PcmAudio pattern = testPattern(rate, 2, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  const bool callsOutputReady = GetParam().callsOutputReady;
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(pattern, n, half, entries, bufferSize);
    if (callsOutputReady) EXPECT_EQ(asio()->outputReady(), ASE_OK);
  };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();
  const std::vector<SwitchRecord> seen = host.switches();
  EXPECT_FALSE(seen.front().withTimeInfo);
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, pattern, bufferSize, switches - 4, primedPeriods);
}

INSTANTIATE_TEST_SUITE_P(Hosts, KsHostModeCaseTest,
                         ::testing::Values(HostModeCase{"CallsOutputReady", true},
                                           HostModeCase{"NeverCallsOutputReady", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
