// A host writes a pattern in which every sample of every channel differs; the device must play it
// bit for bit, after the primed period and the two halves that were zero before the first switch.
#include "tests/driver/pcm_playback.h"

#include "tools/media/signals.h"

namespace zelvo::test {

std::string pcmCaseName(const ::testing::TestParamInfo<PcmCase>& info) {
  return std::to_string(info.param.rate) + "Hz_" + info.param.form.name;
}

TEST_P(PcmPlaybackTest, DevicePlaysExactlyWhatTheHostWrote) {
  const PcmCase& c = GetParam();
  setProfile("device.endpoint", "formats", c.form.name);
  openDriver(c.rate);
  if (HasFatalFailure()) return;
  ASIOChannelInfo info{};  // channel 0, an output
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, c.form.containerBytes == 2   ? ASIOSTInt16LSB
                       : c.form.containerBytes == 3 ? ASIOSTInt24LSB
                                                    : ASIOSTInt32LSB);

  const LONG bufferSize = static_cast<LONG>(c.rate / 100);  // 10 ms
  constexpr std::size_t switches = 8;
  const media::PcmFormat format{c.rate, 2, c.form.containerBytes, c.form.validBits, 0};
  const auto pattern = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(pattern.ok());
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  playPattern(pattern.value(), entries, bufferSize, switches);
  if (HasFatalFailure()) return;

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format,
            (zw::sim::record::StreamFormat{c.rate, 2, static_cast<std::uint16_t>(c.form.containerBytes * 8),
                                           c.form.validBits, 0x3, static_cast<std::uint32_t>(bufferSize)}));
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  for (std::uint16_t channel = 0; channel < 2; ++channel)
    expectPlayedAsWritten(played.value(), channel, pattern.value(), channel, bufferSize, *stream,
                          switches - 4);
}

}  // namespace zelvo::test
