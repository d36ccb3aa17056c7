// asio-host play through the 32-bit driver, built for the rig, on the same simulated device: the
// host works with either driver as with any other, and the device plays the tone and the DSD
// stream exactly, after that driver's own lead-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/driver_fixture.h"
#include "tests/tools/play_runs.h"
#include "tests/tools/played_stream.h"
#include "tools/media/signals.h"

namespace zelvo::test {
namespace {

using ::testing::HasSubstr;

class KsPlayTest : public DriverTest {};

// With and without outputReady after each half the host writes: the driver hands the half over
// at once or at the next switch, and the device plays it exactly either way.
class KsTonePlayTest : public DriverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KsTonePlayTest, ToneReachesTheDevice) {
  const ToolRun run = asioHost(std::string("play --tone 1000 --seconds 0.5") + GetParam());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("48000 Hz, ASIOSTInt32LSB, 2 channels, buffer 480 samples (50 buffers)\n"));
  const std::optional<PlayedPcm> played = playedPcm(kKsLeadInPeriods);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->format.validBits, 32u);
  const media::Result<media::PcmAudio> tone = media::makeSine({48000, 2, 4, 32, 0}, 24000, 1000, 0.5);
  ASSERT_TRUE(tone.ok());
  expectPlayedPcm(*played, tone.value());
}

INSTANTIATE_TEST_SUITE_P(Hosts, KsTonePlayTest, ::testing::Values("", " --output-ready"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.param[0] == '\0' ? "WithoutOutputReady" : "WithOutputReady";
                         });

TEST_F(KsPlayTest, DsfPlaysNatively) {
  const std::string path = mediaPath("tone.dsf");
  const media::DsdStream stream = writeTestDsf(path);
  const ToolRun run = asioHost("play --dsf " + quoted(path));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("2822400 Hz, ASIOSTDSDInt8MSB1, 2 channels"));
  expectPlayedDsd(stream, kKsLeadInPeriods);
}

}  // namespace
}  // namespace zelvo::test
