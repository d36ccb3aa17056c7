// How the host's channels become pins: two pins stream side by side and a period needs both; a pin
// opens with as many channels as its highest requested one, or more when the device refuses that
// count; requests naming a channel the record does not have, or one channel twice, are refused.
#include <thread>

#include "tests/ks/ks_streaming.h"

namespace zelvo::test {
namespace {

constexpr UINT rate = 48000;
constexpr LONG bufferSize = 480;
constexpr const char* twoRenderPins =
    "in sink: pcm 2 16-32 32000-384000 | in sink: pcm 2 16-32 32000-384000 | out source: pcm 2 16-32 "
    "32000-384000";

class KsPinTest : public KsStreamingTest {};

TEST_F(KsPinTest, TwoPinsCarryTheirChannelsInOrder) {
  setProfile("device.ks", "pins", twoRenderPins);
  openKsDriver(rate, 16);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 8;
  const media::PcmAudio pattern = testPattern(rate, 4, 16, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1, 2, 3});
  playPattern(pattern, entries, bufferSize, switches);
  if (HasFatalFailure()) return;
  const auto streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 2u);
  for (std::size_t pin = 0; pin < 2; ++pin) {
    EXPECT_EQ(streams[pin].format.channels, 2u);
    const auto played = zw::sim::record::loadPlayed(streams[pin]);
    ASSERT_TRUE(played.ok());
    // The second pin's channels follow the first's: ASIO channels 2 and 3 are its 0 and 1.
    for (std::uint16_t channel = 0; channel < 2; ++channel)
      expectPlayedAsWritten(played.value(), channel, pattern, static_cast<std::uint16_t>(2 * pin + channel),
                            bufferSize, streams[pin], switches - 4, primedPeriods);
  }
}

TEST_F(KsPinTest, APeriodWaitsForEveryPin) {
  setProfile("device.ks", "pins", twoRenderPins);
  setProfile("device.faults", "stall_after_ms", "300");
  setProfile("device.faults", "stall_pin", "1");  // the second render pin only
  openKsDriver(rate, 16);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 2});
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(2));
  // The first pin goes on returning what it was given, but no period completes without the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::size_t stalledAt = host.switches().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host.switches().size(), stalledAt);
  closeDriver();
  const auto streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 2u);
  const auto stalled = [](const zw::sim::record::StreamRecord& stream) {
    return std::any_of(stream.events.begin(), stream.events.end(),
                       [](const std::string& line) { return line.rfind("stall", 0) == 0; });
  };
  EXPECT_FALSE(stalled(streams[0]));
  EXPECT_TRUE(stalled(streams[1]));
  EXPECT_FALSE(streams[0].glitches.empty()) << "the first pin ran dry while the period waited";
}

// A device whose state and reset requests complete pending: the driver waits for each, takes the
// pins through every state in order, twice, and plays what the host wrote.
TEST_F(KsPinTest, PendingRequestsStillStepThroughEveryState) {
  setProfile("device.ks", "pending_requests", "yes");
  openKsDriver(rate, 16);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 8;
  const media::PcmAudio pattern = testPattern(rate, 2, 16, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) { writeBlock(pattern, n, half, entries, bufferSize); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_EQ(asio()->stop(), ASE_OK);
  closeDriver();
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  std::vector<std::string> changes;
  for (const std::string& event : stream->events)
    if (event.rfind("ks-state ", 0) == 0) changes.push_back(event.substr(9));
  const std::vector<std::string> session{"stop acquire", "acquire pause", "pause run",
                                         "run pause",    "pause acquire", "acquire stop"};
  std::vector<std::string> expected = session;
  expected.insert(expected.end(), session.begin(), session.end());
  EXPECT_EQ(changes, expected);
  // The second start on the same buffers primes silence again: the blocks compared are those of the
  // first session that were surely played before its stop.
  media::PcmAudio firstSession = pattern;
  firstSession.frames.resize((switches - 4) * bufferSize * pattern.format.blockAlign());
  expectStreamPlayedAsWritten(*stream, firstSession, bufferSize, switches - 4, primedPeriods);
}

struct ChannelCountCase {
  const char* name;
  std::vector<LONG> channels;  // the host's output entries; empty: createBuffers with none at all
  const char* refused;         // channel counts the device refuses
  std::uint16_t pinChannels;   // what the pin opens with
};

class KsChannelCountTest : public KsStreamingTest, public ::testing::WithParamInterface<ChannelCountCase> {};

TEST_P(KsChannelCountTest, PinOpensWithTheFirstCountTheDeviceTakes) {
  const ChannelCountCase& c = GetParam();
  setProfile("device.ks", "refuse_channels", c.refused);
  openKsDriver(rate, 24);
  if (HasFatalFailure()) return;
  constexpr std::size_t switches = 8;
  const media::PcmAudio pattern = testPattern(rate, 1, 24, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries;
  for (const LONG channel : c.channels)
    entries.push_back(ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}});
  playPattern(pattern, entries, bufferSize, switches);
  if (HasFatalFailure()) return;
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format.channels, c.pinChannels);
  EXPECT_EQ(stream->format.channelMask, 0x3u);
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  const media::PcmAudio silence{pattern.format, std::vector<std::uint8_t>(pattern.frames.size(), 0)};
  for (std::uint16_t channel = 0; channel < c.pinChannels; ++channel) {
    const bool written = !c.channels.empty() && c.channels.front() == channel;
    // Channels without buffers stay at the zeros of the packets.
    expectPlayedAsWritten(played.value(), channel, written ? pattern : silence, 0, bufferSize, *stream,
                          written ? switches - 4 : 0, primedPeriods);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, KsChannelCountTest,
                         ::testing::Values(ChannelCountCase{"first_channel", {0}, "", 1},
                                           ChannelCountCase{"first_channel_mono_refused", {0}, "1", 2},
                                           ChannelCountCase{"second_channel_only", {1}, "", 2},
                                           ChannelCountCase{"no_channels", {}, "", 1},
                                           ChannelCountCase{"no_channels_mono_refused", {}, "1", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedRequestCase {
  const char* name;
  std::vector<LONG> channels;
};

class KsRefusedRequestTest : public KsStreamingTest,
                             public ::testing::WithParamInterface<RefusedRequestCase> {};

TEST_P(KsRefusedRequestTest, LeavesNothingOpenAndAGoodRequestStillWorks) {
  openKsDriver(rate, 16);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries;
  for (const LONG channel : GetParam().channels)
    entries.push_back(ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}});
  EXPECT_EQ(createBuffers(entries, bufferSize), ASE_InvalidParameter);
  EXPECT_TRUE(zw::sim::record::recordedStreams().empty());
  ASIOChannelInfo info{};  // output channel 0
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.isActive, ASIOFalse);
  std::vector<ASIOBufferInfo> good = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(good, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  EXPECT_TRUE(host.waitForSwitches(3));
}

INSTANTIATE_TEST_SUITE_P(Requests, KsRefusedRequestTest,
                         ::testing::Values(RefusedRequestCase{"channel_past_the_record", {0, 2}},
                                           RefusedRequestCase{"negative_channel", {-1}},
                                           RefusedRequestCase{"channel_twice", {1, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
