// Native DSD edges both builds share: a channel without buffers plays the idle byte, a DSD rate is
// offered only where its carrier takes 32-bit samples, the bit depth comes back after a DSD visit,
// latencies count the host's samples, and rate changes name the rate the host set.
#include "tests/driver/both_builds.h"
#include "tests/support/dsd_host_bytes.h"
#include "tests/support/dsd_played.h"

namespace zelvo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t dsdSilenceByte = 0x69;
constexpr std::uint8_t wasapiIdleFillByte = 0xA6;

// The host gives buffers to output 1 only: the pin or stream still carries output 0, which must play
// DSD silence for the whole stream, not 0x00 (full-scale DC). Output 1 starts with the idle forms
// while its halves are silent and then plays the host's bits unchanged.
TEST_F(BothBuildsTest, ChannelWithoutBuffersPlaysTheIdleByteThroughout) {
  constexpr UINT carrierRate = 88200;
  constexpr LONG bufferSize = carrierRate / 100 * 32;  // 10 ms of carrier samples
  constexpr std::size_t bytesPerHalf = bufferSize / 8;
  constexpr std::size_t silentSwitches = 3;
  constexpr std::size_t switches = 14;
  openDriver(2822400.0);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({1});
  const DsdHostBytes hostBytes{silentSwitches, bytesPerHalf};
  host.onSwitch = [&](std::size_t n, LONG half) { hostBytes.write(n, half, entries); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->format.channels, 2u);
  constexpr std::size_t hostStart = silentPeriodsBeforeTheHost + silentSwitches;
  expectDsdPlayed(*stream, bytesPerHalf, hostStart + 4,
                  [&](unsigned channel, std::size_t period, std::size_t index) -> std::uint8_t {
                    if (channel == 0 || period == 0) return dsdSilenceByte;
                    if (period < hostStart) return kernelStreamingBuild ? dsdSilenceByte : wasapiIdleFillByte;
                    return hostBytes.at(0, period - silentPeriodsBeforeTheHost, index);
                  });
}

// A device that takes 32-bit samples at 88200 and 352800 Hz only, and the user's 24-bit setting.
class ThirtyTwoBitsAtSomeRatesTest : public BothBuildsTest {
 protected:
  void SetUp() override {
    BothBuildsTest::SetUp();
    if (kernelStreamingBuild) {
      setProfile("device.ks", "pins",
                 "in sink: pcm 2 16-24 32000-384000, pcm 2 32 88200, pcm 2 32 352800 | "
                 "out source: pcm 2 16-32 32000-384000");
    } else {
      setProfile({{"device.endpoint", "formats", "16 24"},
                  {"device.endpoint", "formats.88200", "16 24 32"},
                  {"device.endpoint", "formats.352800", "16 24 32"}});
    }
    createSettingsKey();
    setSetting("BitsPerSample", 24);
  }
};

TEST_F(ThirtyTwoBitsAtSomeRatesTest, OffersOnlyTheDsdRatesWhoseCarrierTakes32Bits) {
  openDriver(44100.0);
  if (HasFatalFailure()) return;
  struct RateCase {
    ASIOSampleRate rate;
    ASIOError offered;
  };
  const RateCase cases[] = {
      {2822400.0, ASE_OK},
      {5644800.0, ASE_NoClock},  // 176400 Hz takes 24 bits only
      {11289600.0, ASE_OK},
      {22579200.0, kernelStreamingBuild ? ASE_NotPresent : ASE_NoClock},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(asio()->canSampleRate(c.rate), c.offered) << c.rate;
    if (c.offered != ASE_OK) {
      EXPECT_EQ(asio()->setSampleRate(c.rate), c.offered) << c.rate;
    }
  }
  EXPECT_EQ(asio()->canSampleRate(176400.0), ASE_OK) << "the carrier rate as 24-bit PCM";
  for (const ASIOSampleRate rate : {2822400.0, 11289600.0}) {
    ASSERT_EQ(asio()->setSampleRate(rate), ASE_OK);
    std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
    EXPECT_EQ(createBuffers(entries, bufferSizes().minimum), ASE_OK) << rate;
    EXPECT_EQ(asio()->disposeBuffers(), ASE_OK);
  }
}

// getChannelInfo at a DSD rate switches the depth to 32 bits; back at a PCM rate the user's 24 bits
// are the depth again: the sample type, the block's depth in use and the stream all say so, and the
// stream opens where 32 bits would be refused.
TEST_F(ThirtyTwoBitsAtSomeRatesTest, DepthSettingHoldsAgainAfterADsdVisit) {
  openDriver(44100.0);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  ASIOChannelInfo info{};
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt24LSB);
  ASSERT_EQ(asio()->setSampleRate(2822400.0), ASE_OK);
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);
  EXPECT_EQ(block->bitDepthInUse, 32u);

  ASSERT_EQ(asio()->setSampleRate(44100.0), ASE_OK);
  EXPECT_EQ(block->bitDepthInUse, 24u);
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt24LSB);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  closeDriver();
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format.rate, 44100u);
  EXPECT_EQ(stream->format.containerBits, 24u);
  EXPECT_EQ(stream->format.validBits, 24u);
}

// Latencies are in the host's samples: at a DSD rate the default 10 ms are the DSD minimum buffer
// (32 samples per carrier frame), and once buffers exist, prepared or running, never less than the
// host's buffer, here twice the 10 ms period.
TEST_F(BothBuildsTest, LatenciesCountTheHostsSamplesAndNeverFallBelowItsBuffer) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  const auto latencies = [&] {
    LONG input = -1;
    LONG output = -1;
    EXPECT_EQ(asio()->getLatencies(&input, &output), ASE_OK);
    return std::pair{input, output};
  };
  std::vector<ASIOSampleRate> dsdRates{2822400.0, 5644800.0, 11289600.0};
  if (!kernelStreamingBuild) dsdRates.push_back(22579200.0);
  for (const ASIOSampleRate rate : dsdRates) {
    ASSERT_EQ(asio()->setSampleRate(rate), ASE_OK);
    const LONG minimum = bufferSizes().minimum;
    EXPECT_EQ(latencies(), (std::pair{minimum, minimum})) << rate;
  }

  ASSERT_EQ(asio()->setSampleRate(48000.0), ASE_OK);
  EXPECT_EQ(latencies(), (std::pair{LONG{480}, LONG{480}}));
  constexpr LONG bufferSize = 960;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  EXPECT_EQ(latencies(), (std::pair{bufferSize, bufferSize})) << "prepared";
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(1));
  EXPECT_EQ(latencies(), (std::pair{bufferSize, bufferSize})) << "running";
}

// A rate change at a DSD rate names the rate getSampleRate gives: setSampleRate's own report, and the
// one the streaming thread repeats when the stalled stream's watchdog asks for a reset (the host takes
// no time info, so no buffer switch reports the change first).
TEST_F(BothBuildsTest, RateChangesNameTheRateTheHostSet) {
  setProfile("device.faults", "stall_after_ms", "200");
  host.timeInfoAnswer = 0;
  std::vector<ASIOBufferInfo> entries;
  startStreaming(44100.0, entries);
  if (HasFatalFailure()) return;
  ASSERT_EQ(asio()->setSampleRate(2822400.0), ASE_OK);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(asio()->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 2822400.0);
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 2, 10s)) << "setSampleRate's and the watchdog's";
  EXPECT_EQ(host.rateChanges(), (std::vector<ASIOSampleRate>{2822400.0, 2822400.0}));
}

}  // namespace
}  // namespace zelvo::test
