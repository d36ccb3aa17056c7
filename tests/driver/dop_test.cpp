// DoP in the host's PCM: markers recognised per sample, per pair and as all 0xAA, in 3- and 4-byte
// samples at the three DoP rates; the DoP-on command once per stream, the block's DSD fields while
// DoP plays and cleared by ordinary PCM, and the samples played unchanged.
#include "tests/driver/streaming_host.h"
#include "tests/support/dop_samples.h"
#include "tools/media/signals.h"

namespace zelvo::test {
namespace {

enum class Markers { perSample, perPair, idle };

struct DopCase {
  const char* name;
  UINT rate;
  const char* form;  // the endpoint's one sample form
  std::uint16_t containerBytes;
  Markers markers;
  DWORD dsd128, dsd256;  // what the block shows while DoP plays
};

class DopTest : public StreamingTest, public ::testing::WithParamInterface<DopCase> {};

constexpr std::size_t switches = 16;

std::uint8_t markerOf(Markers markers, std::uint64_t frame) {
  switch (markers) {
    case Markers::perSample:
      return frame % 2 == 0 ? 0x05 : 0xFA;
    case Markers::perPair:
      return (frame / 2) % 2 == 0 ? 0x05 : 0xFA;
    default:
      return 0xAA;
  }
}

TEST_P(DopTest, IsRecognisedReportedAndPlayedUnchanged) {
  const DopCase& c = GetParam();
  setProfile("device.endpoint", "formats", c.form);
  openDriver(c.rate);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  host.block = &*block;
  const LONG bufferSize = static_cast<LONG>(c.rate / 100);
  const media::PcmFormat format{c.rate, 2, c.containerBytes, static_cast<std::uint16_t>(c.containerBytes * 8),
                                0};
  auto written = media::makeTestPattern(format, (switches + 4) * bufferSize);
  ASSERT_TRUE(written.ok());
  writeDopSamples(written.value(), bufferSize,
                  [&](std::uint64_t frame) { return markerOf(c.markers, frame); });
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(written.value(), n, half, entries, bufferSize);
  };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  ASSERT_EQ(asio()->stop(), ASE_OK);

  // At switch n the block shows the verdict on the half written at switch n - 2.
  const std::vector<SwitchRecord> seen = host.switches();
  for (std::size_t n = 2; n < switches; ++n) {
    const bool dop = dopBlock(n - 2);
    EXPECT_EQ(seen[n].dsdFields[0], dop ? 1u : 0u) << n;
    EXPECT_EQ(seen[n].dsdFields[1], dop ? c.dsd128 : 0u) << n;
    EXPECT_EQ(seen[n].dsdFields[2], dop ? c.dsd256 : 0u) << n;
  }
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report device.hid 00 f8 21 35 01").size(), 1u)
      << "once per stream";
  closeDriver();
  const std::vector<std::string> reports = deviceLogLinesStartingWith("hid-report");
  ASSERT_EQ(reports.size(), 6u)
      << "PCM mode at createBuffers (four commands), DoP on, DoP off at disposeBuffers";
  EXPECT_EQ(reports[5].rfind("hid-report device.hid 00 f8 21 35 00", 0), 0u);
  EXPECT_EQ(deviceLogLinesStartingWith("dop"), (std::vector<std::string>{"dop on", "dop off"}));

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  for (std::uint16_t channel = 0; channel < 2; ++channel)
    expectPlayedAsWritten(played.value(), channel, written.value(), channel, bufferSize, *stream,
                          switches - 4);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, DopTest,
    ::testing::Values(DopCase{"At176400In24", 176400, "24", 3, Markers::perSample, 0, 0},
                      DopCase{"At352800In24", 352800, "24", 3, Markers::perSample, 1, 0},
                      DopCase{"At705600In24", 705600, "24", 3, Markers::perSample, 0, 1},
                      DopCase{"At176400In32", 176400, "32", 4, Markers::perSample, 0, 0},
                      DopCase{"At352800In32", 352800, "32", 4, Markers::perSample, 1, 0},
                      DopCase{"At705600In32", 705600, "32", 4, Markers::perSample, 0, 1},
                      DopCase{"PerPairAt352800", 352800, "24", 3, Markers::perPair, 1, 0},
                      DopCase{"AllIdleMarkersAt352800", 352800, "32", 4, Markers::idle, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
