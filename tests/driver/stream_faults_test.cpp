// Faults while running: a device that stops signalling (unplugged or stalled) gives the host exactly
// one reset request through the watchdog, on every buffer set; a reset request the control panel
// leaves in the status block gives one too.
#include <algorithm>
#include <cstdio>
#include <span>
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
  // With the device fault `faultKey` = `every`: the host writes a test pattern of packed 24-bit
  // stereo at 48000 Hz for `switches` switches, and the session ends.
  void playWithFault(const char* faultKey, const char* every, std::size_t switches) {
    setProfile("device.endpoint", "formats", "24");
    setProfile("device.faults", faultKey, every);
    openDriver(48000.0);
    if (HasFatalFailure()) return;
    auto made = media::makeTestPattern(patternFormat, (switches + 4) * bufferSize);
    ASSERT_TRUE(made.ok());
    pattern = std::move(made.value());
    entries = outputEntries({0, 1});
    playPattern(pattern, entries, bufferSize, switches);
  }
  static constexpr media::PcmFormat patternFormat{48000, 2, 3, 24, 0};
  std::vector<ASIOBufferInfo> entries;
  media::PcmAudio pattern;
};

struct FaultCase {
  const char* name;
  const char* key;
  const char* value;
  const char* event;  // the device record's line for the fault
};

class DeviceFaultTest : public StreamFaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFaultTest, GivesOneResetRequestPerBufferSet) {
  setProfile("device.faults", GetParam().key, GetParam().value);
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
                         ::testing::Values(FaultCase{"unplug", "unplug_after_ms", "100", "unplug"},
                                           FaultCase{"stall", "stall_after_ms", "100", "stall"},
                                           // The device never signals: the watchdog armed by start.
                                           FaultCase{"stall_before_first_event", "stall_after_ms", "0",
                                                     "stall"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
  constexpr std::size_t switches = 12;
  playWithFault("repeat_event_every", "3", switches);
  if (HasFatalFailure()) return;

  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  expectStreamPlayedAsWritten(streams[0], pattern, bufferSize, switches - 4);
}

// GetBuffer refuses a period with an error other than "no room" (AUDCLNT_E_BUFFER_ERROR) while the
// device's events keep coming: that period is lost to the device, but the host is still called for
// every period and the stream goes on in order. Every period the device played is the host's next
// block, except that each refused GetBuffer loses exactly one block; glitches of the rig's own
// scheduling (a late release, played a period later) lose nothing.
TEST_F(StreamFaultTest, RefusedGetBufferLosesOnlyItsOwnPeriod) {
  constexpr std::size_t switches = 16;
  playWithFault("buffer_error_every", "4", switches);
  if (HasFatalFailure()) return;
  const std::vector<SwitchRecord> seen = host.switches();
  for (std::size_t n = 0; n < seen.size(); ++n) {
    EXPECT_EQ(seen[n].half, n % 2 == 0 ? 1 : 0) << "switch " << n;
    EXPECT_EQ(seen[n].samplePosition, (n + 1) * bufferSize) << "switch " << n;
  }

  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  // "buffer-error N FRAMES": the refusal's period is played after the one playing at FRAMES; one
  // refused just before stop may never have been due.
  std::size_t refusals = 0;
  std::size_t refusalsPlayed = 0;
  for (const std::string& line : streams[0].events) {
    unsigned long long count = 0, frames = 0;
    if (std::sscanf(line.c_str(), "buffer-error %llu %llu", &count, &frames) != 2) continue;
    ++refusals;
    if (frames + 2 * bufferSize <= streams[0].framesPlayed) ++refusalsPlayed;
  }
  ASSERT_GE(refusals, 3u) << "every fourth GetBuffer of " << switches << " periods";
  EXPECT_GE(streams[0].glitches.size(), refusalsPlayed) << "each refused period plays as silence";
  const auto played = zw::sim::record::loadPlayed(streams[0]);
  ASSERT_TRUE(played.ok());
  const std::size_t periodBytes = std::size_t{bufferSize} * patternFormat.blockAlign();
  const std::vector<std::uint8_t> kept =
      zw::sim::record::withoutGlitches(streams[0], played.value().frames, patternFormat.blockAlign());
  const std::vector<std::uint8_t>& written = pattern.frames;
  const auto block = [&](std::size_t n) { return std::span(written).subspan(n * periodBytes, periodBytes); };
  const auto period = [&](std::size_t q) { return std::span(kept).subspan(q * periodBytes, periodBytes); };
  const std::size_t periods = kept.size() / periodBytes;
  ASSERT_GT(periods, 3u);
  // The primed period and the two halves before the first switch are silent (those of them that
  // were not refused).
  std::size_t q = 0;
  while (q < periods && q < 3 && std::ranges::all_of(period(q), [](std::uint8_t b) { return b == 0; })) ++q;
  std::size_t next = 0;
  std::size_t lost = 0;
  for (; q < periods; ++q) {
    if (next < switches && std::ranges::equal(period(q), block(next))) {
      ++next;
    } else if (next + 1 < switches && std::ranges::equal(period(q), block(next + 1))) {
      ++lost;
      next += 2;
    } else {
      ADD_FAILURE() << "period " << q << " is neither block " << next << " nor the one after it";
      break;
    }
  }
  EXPECT_GE(next, switches - 4) << "the host's blocks were played";
  EXPECT_LE(lost, refusals) << "blocks were lost beyond the refused periods";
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
