// Faults while running: a device that stops signalling (unplugged or stalled) gives the host exactly
// one reset request through the watchdog, on every buffer set; a reset request the control panel
// leaves in the status block gives one too.
#include <thread>

#include "tests/driver/streaming_host.h"
#include "tools/media/signals.h"

namespace zelvo::test {
namespace {

constexpr LONG bufferSize = 480;
// The watchdog fires two seconds after the last event.
constexpr auto watchdogWait = std::chrono::milliseconds(4000);
constexpr auto settle = std::chrono::milliseconds(300);

class StreamFaultTest : public StreamingTest {
 protected:
  void startStreaming() {
    entries = outputEntries({0, 1});
    ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
    ASSERT_EQ(asio()->start(), ASE_OK);
  }
  std::vector<ASIOBufferInfo> entries;
};

struct FaultCase {
  const char* key;
  const char* event;  // the device record's line for the fault
};

class DeviceFaultTest : public StreamFaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFaultTest, GivesOneResetRequestPerBufferSet) {
  setProfile("device.faults", GetParam().key, "100");
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  startStreaming();
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, watchdogWait));
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u);
  const auto streams = zw::sim::record::recordedStreams();
  ASSERT_FALSE(streams.empty());
  EXPECT_TRUE(std::any_of(streams[0].events.begin(), streams[0].events.end(),
                          [](const std::string& line) { return line.rfind(GetParam().event, 0) == 0; }));
  if (std::string(GetParam().key) == "unplug_after_ms") return;  // an unplugged device opens no stream

  // The host answers the request: new buffers get a watchdog of their own.
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  startStreaming();
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 2, watchdogWait));
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaultTest,
                         ::testing::Values(FaultCase{"unplug_after_ms", "unplug"},
                                           FaultCase{"stall_after_ms", "stall"}),
                         [](const auto& info) { return std::string(info.param.event); });

// A host that answers the request late: the watchdog timer, set again by the request, fires
// meanwhile with no watchdog waiting. The next buffer set must not take that for a stall of its own.
TEST_F(StreamFaultTest, LateAnswerGivesTheNextBufferSetNoEarlyResetRequest) {
  setProfile("device.faults", "stall_after_ms", "100");
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  startStreaming();
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, watchdogWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the timer set again
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  startStreaming();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the new stall's watchdog needs 2.1 s
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u) << "the new watchdog fired at once";
  EXPECT_TRUE(host.waitForMessages(kAsioResetRequest, 2, watchdogWait));
}

TEST_F(StreamFaultTest, ControlPanelResetRequestReachesTheHostOnce) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  startStreaming();
  ASSERT_TRUE(host.waitForSwitches(2));
  blockStore(block->resetRequest, 1);
  ASSERT_TRUE(host.waitForMessages(kAsioResetRequest, 1, std::chrono::seconds(2)));
  EXPECT_EQ(blockLoad(block->resetRequest), 0u);
  ASSERT_TRUE(host.waitForSwitches(host.switches().size() + 3)) << "streaming goes on";
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u);
}

// The device wakes the driver once more while the period just released still waits to be played, as
// when a late release crosses the device's next event: the endpoint has no room, and the driver must
// move nothing then, or the host would refill a half that was never played. Every block the host
// wrote is played in order.
TEST_F(StreamFaultTest, AnEventWithoutRoomRefillsNoHalf) {
  setProfile("device.endpoint", "formats", "24");
  setProfile("device.faults", "repeat_event_every", "3");
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 12;
  const media::PcmFormat format{48000, 2, 3, 24, 0};
  const auto pattern = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(pattern.ok());
  entries = outputEntries({0, 1});
  playPattern(pattern.value(), entries, bufferSize, switches);
  if (HasFatalFailure()) return;

  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  expectStreamPlayedAsWritten(streams[0], pattern.value(), bufferSize, switches - 4);
}

// A host late by far more than a period, as on a machine that is slow for a moment: the device
// glitches meanwhile, and every block the host wrote still plays, in order, none lost or repeated.
// 200 ms are 20 periods (4 under ThreadSanitizer's slower device clock): the device must glitch.
TEST_F(StreamFaultTest, ALateHostCostsTimeNotData) {
  setProfile("device.endpoint", "formats", "24");
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 16;
  const media::PcmFormat format{48000, 2, 3, 24, 0};
  const auto pattern = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(pattern.ok());
  entries = outputEntries({0, 1});
  playPatternLateOnce(pattern.value(), entries, bufferSize, switches, 5, std::chrono::milliseconds(200));
  if (HasFatalFailure()) return;
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, pattern.value(), bufferSize, switches - 4);
}

}  // namespace
}  // namespace zelvo::test
