// Hosts without time info: their samples reach the pin only through outputReady. One that calls it
// from its callback is played bit for bit; one that never calls it hears silence, and the stream
// and the session still run and end.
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

TEST_F(KsHostModeTest, OutputReadyFromTheCallbackIsPlayedAsWritten) {
  if (HasFatalFailure()) return;
  const media::PcmAudio pattern = testPattern(rate, 2, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(pattern, n, half, entries, bufferSize);
    EXPECT_EQ(asio()->outputReady(), ASE_OK);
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

TEST_F(KsHostModeTest, WithoutOutputReadyThePinPlaysSilence) {
  if (HasFatalFailure()) return;
  const media::PcmAudio pattern = testPattern(rate, 2, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) { writeBlock(pattern, n, half, entries, bufferSize); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches)) << "the stream runs on without outputReady";
  closeDriver();
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  ASSERT_GE(played.value().frameCount(), switches * bufferSize);
  std::uint64_t nonSilent = 0;
  for (std::uint64_t frame = 0; frame < played.value().frameCount(); ++frame)
    for (std::uint16_t channel = 0; channel < 2; ++channel)
      if (played.value().rawSample(frame, channel) != 0) ++nonSilent;
  EXPECT_EQ(nonSilent, 0u);
}

}  // namespace
}  // namespace zelvo::test
