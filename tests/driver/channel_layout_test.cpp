// Which stream a buffer request opens: as many channels as the highest one asked for, more when the
// endpoint refuses that count, one channel for a request without channels; channels without buffers
// are not written.
#include "tests/driver/streaming_host.h"
#include "tools/media/signals.h"

namespace zelvo::test {
namespace {

constexpr UINT rate = 48000;
constexpr LONG bufferSize = 480;
constexpr std::size_t switches = 8;

struct LayoutCase {
  const char* name;
  std::vector<LONG> channels;  // the outputs the host asks buffers for
  bool monoRefused;
  std::uint16_t streamChannels;
  std::vector<int> playedFrom;  // per stream channel: index into `channels`, or -1 for silence
};

class ChannelLayoutTest : public StreamingTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ChannelLayoutTest, StreamCarriesTheChannelsAskedFor) {
  const LayoutCase& c = GetParam();
  if (c.monoRefused) setProfile("device.endpoint", "mono", "refuse");
  setProfile("device.endpoint", "formats", "16");
  openDriver(rate);
  if (HasFatalFailure()) return;
  const media::PcmFormat format{rate, static_cast<std::uint16_t>(std::max<std::size_t>(c.channels.size(), 1)),
                                2, 16, 0};
  const auto pattern = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(pattern.ok());
  std::vector<ASIOBufferInfo> entries;
  for (const LONG channel : c.channels)
    entries.push_back(ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}});
  playPattern(pattern.value(), entries, bufferSize, switches);
  if (HasFatalFailure()) return;

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format.channels, c.streamChannels);
  EXPECT_EQ(stream->format.channelMask, 0x3u);
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  const media::PcmAudio silence{format, std::vector<std::uint8_t>(pattern.value().frames.size(), 0)};
  for (std::uint16_t channel = 0; channel < c.streamChannels; ++channel) {
    const int source = c.playedFrom[channel];
    expectPlayedAsWritten(played.value(), channel, source < 0 ? silence : pattern.value(),
                          static_cast<std::uint16_t>(std::max(source, 0)), bufferSize, *stream, switches - 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChannelLayoutTest,
                         ::testing::Values(LayoutCase{"RightOnly", {1}, false, 2, {-1, 0}},
                                           LayoutCase{"LeftOnly", {0}, false, 1, {0}},
                                           LayoutCase{"LeftOnlyMonoRefused", {0}, true, 2, {0, -1}},
                                           LayoutCase{"NoChannel", {}, false, 1, {-1}},
                                           LayoutCase{"NoChannelMonoRefused", {}, true, 2, {-1, -1}},
                                           LayoutCase{"ReversedOrder", {1, 0}, false, 2, {1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
