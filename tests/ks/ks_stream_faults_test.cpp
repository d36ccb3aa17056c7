// Faults and lifetimes: a stalled or unplugged device gives the host exactly one reset request
// through the watchdog; 200 whole sessions leave the layer holding what it held before.
#include <thread>

#include "tests/ks/ks_streaming.h"
#include "tests/support/layer_holdings.h"

namespace zelvo::test {
namespace {

constexpr LONG bufferSize = 480;
constexpr auto watchdogWait = std::chrono::milliseconds(4000);  // it fires 2 s after the last event
constexpr auto settle = std::chrono::milliseconds(300);

class KsFaultTest : public KsStreamingTest {};

struct FaultCase {
  const char* key;
  const char* event;  // the device record's line for the fault
};

class KsDeviceFaultTest : public KsStreamingTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KsDeviceFaultTest, GivesOneResetRequest) {
  setProfile("device.faults", GetParam().key, "100");
  openKsDriver(48000, 16);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, watchdogWait));
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u);
  closeDriver();
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(std::any_of(stream->events.begin(), stream->events.end(),
                          [](const std::string& line) { return line.rfind(GetParam().event, 0) == 0; }));
  // One switch per packet the device completed: the packets an unplug aborted were never played.
  EXPECT_EQ(host.switches().size(), stream->framesPlayed / bufferSize - stream->glitches.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, KsDeviceFaultTest,
                         ::testing::Values(FaultCase{"stall_after_ms", "stall"},
                                           FaultCase{"unplug_after_ms", "unplug"}),
                         [](const auto& info) { return std::string(info.param.event); });

// When no pin opens, nothing could ever play: createBuffers says so, and leaves no pin, no thread and
// no buffer behind.
struct NoPinCase {
  const char* name;
  const char* key;
  const char* value;
};

class KsNoPinTest : public KsStreamingTest, public ::testing::WithParamInterface<NoPinCase> {};

TEST_P(KsNoPinTest, CreateBuffersFails) {
  setProfile("device.ks", GetParam().key, GetParam().value);
  openKsDriver(48000, 16);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  const LayerHoldings before;
  EXPECT_EQ(createBuffers(entries, bufferSize), ASE_InvalidParameter);
  EXPECT_EQ(LayerHoldings{}, before);
  EXPECT_EQ(asio()->start(), ASE_OK);  // not prepared: nothing to start
  closeDriver();
  EXPECT_TRUE(zw::sim::record::recordedStreams().empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, KsNoPinTest,
                         ::testing::Values(NoPinCase{"EveryChannelCountRefused", "refuse_channels", "1,2"},
                                           NoPinCase{"ResetFails", "fault", "reset"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host late by far more than a period, as on a machine that is slow for a moment: the pin runs
// dry meanwhile, and every block the host wrote still plays, in order, none lost or repeated.
// 200 ms are 20 periods (4 under ThreadSanitizer's slower device clock): the device must glitch.
TEST_F(KsFaultTest, ALateHostCostsTimeNotData) {
  openKsDriver(48000, 24);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 16;
  const media::PcmAudio pattern = testPattern(48000, 2, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  playPatternLateOnce(pattern, entries, bufferSize, switches, 5, std::chrono::milliseconds(200));
  if (HasFatalFailure()) return;
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, pattern, bufferSize, switches - 4, primedPeriods);
}

TEST_F(KsFaultTest, TwoHundredSessionsHoldNothing) {
  expectSessionsHoldNothing(200, [this] {
    openKsDriver(48000, 24);
    if (!HasFatalFailure()) startAndEndSession();
  });
}

}  // namespace
}  // namespace zelvo::test
