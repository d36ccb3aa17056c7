// A host that takes time info writes a pattern in which every sample differs; the pin must play it bit
// for bit after the two primed packets, in a format of the host's bit depth at the rate, and the
// host must see half 0 at position 0 first, then half 1 at B.
#include "tests/ks/ks_pcm_playback.h"

namespace zelvo::test {

std::string ksPcmCaseName(const ::testing::TestParamInfo<KsPcmCase>& info) {
  return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.bits) + "bit";
}

TEST_P(KsPcmPlaybackTest, PinPlaysExactlyWhatTheHostWrote) {
  const KsPcmCase& c = GetParam();
  openKsDriver(c.rate, c.bits);
  if (HasFatalFailure()) return;
  ASIOChannelInfo info{};  // output channel 0
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, c.bits == 16 ? ASIOSTInt16LSB : c.bits == 24 ? ASIOSTInt24LSB : ASIOSTInt32LSB);

  const LONG bufferSize = static_cast<LONG>(c.rate / 100);  // 10 ms
  constexpr std::size_t switches = 8;
  const media::PcmAudio pattern = testPattern(c.rate, 2, c.bits, (switches + 4) * bufferSize);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  playPattern(pattern, entries, bufferSize, switches);
  if (HasFatalFailure()) return;

  const std::vector<SwitchRecord> seen = host.switches();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen[0].withTimeInfo);
  EXPECT_EQ(seen[0].half, 0);
  EXPECT_EQ(seen[0].samplePosition, 0u);
  EXPECT_EQ(seen[1].half, 1);
  EXPECT_EQ(seen[1].samplePosition, static_cast<std::uint64_t>(bufferSize));
  EXPECT_EQ(seen[0].sampleRate, static_cast<ASIOSampleRate>(c.rate));

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format, (zw::sim::record::StreamFormat{c.rate, 2, c.bits, c.bits, 0x3,
                                                           static_cast<std::uint32_t>(bufferSize)}));
  expectStreamPlayedAsWritten(*stream, pattern, bufferSize, switches - 4, primedPeriods);
}

}  // namespace zelvo::test
