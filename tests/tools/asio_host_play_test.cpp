// asio-host play run as a person runs it: what the simulated device recorded must be what the tone
// or file held, bit for bit (or scaled exactly, where the driver's sample type has other bits),
// natively and as DoP for DSD; and every failure is one line with its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>

#include "tests/driver/driver_fixture.h"
#include "tests/tools/play_runs.h"
#include "tests/tools/played_stream.h"
#include "tests/tools/tool_runner.h"
#include "tools/media/dop.h"
#include "tools/media/dsf.h"
#include "tools/media/file_io.h"
#include "tools/media/signals.h"
#include "tools/media/wav.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

class PlayTest : public DriverTest {};

TEST_F(PlayTest, ToneReachesTheDeviceAsTheSineItIs) {
  useBitDepth(24);
  const ToolRun run = asioHost("play --tone 1000 --seconds 1.2");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("48000 Hz, ASIOSTInt24LSB, 2 channels, buffer 480 samples (120 buffers)\n"));
  // Off a terminal, one progress line per second.
  EXPECT_THAT(run.output, ContainsRegex("\n +1\\.[0-9] s +[0-9]+ buffer switches  sample position [0-9]+\n"));
  // 120 blocks and the silent tail of four; the host may look a little late for the end.
  EXPECT_THAT(run.output,
              ContainsRegex("Summary: 1[2-9][0-9] buffer switches, 0 missed, [0-9]+ late, 0 reset "
                            "requests\n"));
  const std::optional<PlayedPcm> played = playedPcm(kWasapiLeadInPeriods);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->stream.format, (zw::sim::record::StreamFormat{48000, 2, 24, 24, 0x3, 480}));
  const media::Result<media::PcmAudio> tone = media::makeSine({48000, 2, 3, 24, 0}, 57600, 1000, 0.5);
  ASSERT_TRUE(tone.ok());
  expectPlayedPcm(*played, tone.value());
}

// A WAV file of one format on a driver at one bit depth.
struct WavCase {
  const char* name;
  media::PcmFormat file;
  DWORD driverBits;
  const char* sampleType;  // what asio-host reports it writes
};

void PrintTo(const WavCase& item, std::ostream* out) {
  *out << item.name;
}

class PlayWavTest : public PlayTest, public ::testing::WithParamInterface<WavCase> {};

TEST_P(PlayWavTest, DevicePlaysTheFilesSamples) {
  const WavCase& c = GetParam();
  useBitDepth(c.driverBits);
  const media::Result<media::PcmAudio> pattern = media::makeTestPattern(c.file, c.file.sampleRate / 4 + 7);
  ASSERT_TRUE(pattern.ok());
  const std::string path = mediaPath("pattern.wav");
  ASSERT_TRUE(media::writeWavFile(path, pattern.value()).ok());
  const ToolRun run = asioHost("play --wav " + quoted(path));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(std::to_string(c.file.sampleRate) + " Hz, " + c.sampleType + ", "));
  const std::optional<PlayedPcm> played = playedPcm(kWasapiLeadInPeriods);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->format.sampleRate, c.file.sampleRate);
  expectPlayedPcm(*played, pattern.value());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PlayWavTest,
    ::testing::Values(WavCase{"Same24", {96000, 2, 3, 24, 0}, 24, "ASIOSTInt24LSB"},
                      WavCase{"Same16", {44100, 2, 2, 16, 0}, 16, "ASIOSTInt16LSB"},
                      WavCase{"Same32", {48000, 2, 4, 32, 0}, 32, "ASIOSTInt32LSB"},
                      WavCase{"Mono16Widened", {44100, 1, 2, 16, 0}, 24, "ASIOSTInt24LSB"},
                      WavCase{"In32Widened", {88200, 2, 4, 24, 0}, 32, "ASIOSTInt32LSB"},
                      WavCase{"Narrowed24To16", {48000, 2, 3, 24, 0}, 16, "ASIOSTInt16LSB"}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return info.param.name; });

TEST_F(PlayTest, DsfPlaysNativelyInTheDevicesDsdMode) {
  const std::string path = mediaPath("tone.dsf");
  const media::DsdStream stream = writeTestDsf(path);
  ASSERT_EQ(stream.channels.size(), 2u);
  const ToolRun run = asioHost("play --dsf " + quoted(path));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("2822400 Hz, ASIOSTDSDInt8MSB1, 2 channels"));
  expectPlayedDsd(stream, kWasapiLeadInPeriods);
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].format.rate, 88200u);
}

// DoP into the driver's 24-bit or 32-bit samples.
class PlayDopTest : public PlayTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(PlayDopTest, DsfPlaysPackedIntoPcm) {
  const DWORD bits = GetParam();
  useBitDepth(bits);
  const std::string path = mediaPath("tone.dsf");
  const media::DsdStream stream = writeTestDsf(path);
  const ToolRun run = asioHost("play --dsf " + quoted(path) + " --dop");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("as DoP at 176400 Hz on \"Zelvo Audio\": 176400 Hz, "));
  const media::Result<media::PcmAudio> packed = media::packDop(stream, static_cast<std::uint16_t>(bits / 8));
  ASSERT_TRUE(packed.ok());
  const std::optional<PlayedPcm> played = playedPcm(kWasapiLeadInPeriods);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->format.sampleRate, 176400u);
  expectPlayedPcm(*played, packed.value());
  std::ifstream log(zw::machine::logPath("device"));
  const std::string device((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_THAT(device, HasSubstr("\ndop on\n")) << "the driver recognised the DoP stream";
}

INSTANTIATE_TEST_SUITE_P(Depths, PlayDopTest, ::testing::Values(24, 32),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return "Bits" + std::to_string(info.param);
                         });

TEST_F(PlayTest, AStalledDeviceEndsThePlayWithTheResetRequestItBrought) {
  setProfile("device.faults", "stall_after_ms", "200");
  const ToolRun run = asioHost("play --tone 440 --seconds 30");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_THAT(run.output, HasSubstr(", 1 reset requests\n"));
  EXPECT_THAT(run.output, HasSubstr("asio-host: the driver stopped calling back after "));
}

// A command line, files or machine that make play fail: its status and the start of its one line.
struct Failure {
  const char* name;
  const char* arguments;  // "{media}" stands for the test's media folder
  const char* profileSection;
  const char* profileKey;
  const char* profileValue;
  DWORD driverBits;  // 0: the driver's own choice
  int status;
  const char* message;
};

void PrintTo(const Failure& item, std::ostream* out) {
  *out << item.name;
}

class PlayFailureTest : public PlayTest, public ::testing::WithParamInterface<Failure> {
 protected:
  // The files the failures play: a good DSF, random bytes, and cut files.
  void writeFiles() {
    (void)writeTestDsf(mediaPath("good.dsf"));
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(3000);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(media::writeFileBytes(mediaPath("noise.wav"), noise).ok());
    const media::Result<media::PcmAudio> pattern = media::makeTestPattern({48000, 2, 3, 24, 0}, 1000);
    ASSERT_TRUE(pattern.ok());
    media::Result<std::vector<std::uint8_t>> wav = media::encodeWav(pattern.value());
    ASSERT_TRUE(wav.ok());
    wav.value().resize(wav.value().size() / 2);
    ASSERT_TRUE(media::writeFileBytes(mediaPath("cut.wav"), wav.value()).ok());
    media::Result<std::vector<std::uint8_t>> dsf = media::readFileBytes(mediaPath("good.dsf"));
    ASSERT_TRUE(dsf.ok());
    dsf.value().resize(60);
    ASSERT_TRUE(media::writeFileBytes(mediaPath("cut.dsf"), dsf.value()).ok());
  }
};

std::string withMediaFolder(std::string arguments) {
  const std::string folder = (zw::machine::root() / "media").string();
  for (std::size_t at; (at = arguments.find("{media}")) != std::string::npos;)
    arguments.replace(at, 7, folder);
  return arguments;
}

TEST_P(PlayFailureTest, PrintsOneLineAndExitsWithItsStatus) {
  const Failure& failure = GetParam();
  writeFiles();
  if (failure.profileSection) setProfile(failure.profileSection, failure.profileKey, failure.profileValue);
  if (failure.driverBits != 0) useBitDepth(failure.driverBits);
  const ToolRun run = asioHost(withMediaFolder(failure.arguments));
  EXPECT_EQ(run.status, failure.status) << run.output;
  EXPECT_EQ(run.output.rfind("asio-host: " + withMediaFolder(failure.message), 0), 0u) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
  EXPECT_TRUE(zw::sim::record::recordedStreams().empty()) << "nothing was played";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PlayFailureTest,
    ::testing::Values(
        Failure{"NoSource", "play", nullptr, nullptr, nullptr, 0, 1, "play: nothing to play"},
        Failure{"TwoSources", "play --tone 440 --wav x.wav", nullptr, nullptr, nullptr, 0, 1,
                "play: give one of --tone, --wav and --dsf"},
        Failure{"BadNumber", "play --tone loud", nullptr, nullptr, nullptr, 0, 1,
                "play: --tone: \"loud\" is not a number"},
        Failure{"MissingValue", "play --wav", nullptr, nullptr, nullptr, 0, 1, "play: --wav needs a file"},
        Failure{"UnknownOption", "play --tone 440 --loud", nullptr, nullptr, nullptr, 0, 1,
                "play: unknown option --loud"},
        Failure{"DopWithWav", "play --wav x.wav --dop", nullptr, nullptr, nullptr, 0, 1,
                "play: --dop is for --dsf"},
        Failure{"RateWithFile", "play --dsf x.dsf --rate 48000", nullptr, nullptr, nullptr, 0, 1,
                "play: --rate is for --tone"},
        Failure{"ToneTooHigh", "play --tone 30000", nullptr, nullptr, nullptr, 0, 1,
                "play: a 48000 Hz stream carries tones below 24000 Hz only"},
        Failure{"NoSuchDriver", "play Nope --tone 440", nullptr, nullptr, nullptr, 0, 2,
                "no ASIO driver named \"Nope\""},
        Failure{"DeviceAbsent", "play --tone 440", "device", "present", "no", 0, 2,
                "cannot create driver \"Zelvo Audio\""},
        Failure{"RefusedRate", "play --tone 440 --rate 12345", nullptr, nullptr, nullptr, 0, 2,
                "the driver cannot play at 12345 Hz: canSampleRate returned ASE_NotPresent"},
        Failure{"NativeDsdWithout32BitSamples", "play --dsf {media}/good.dsf", "device.endpoint", "formats",
                "16 24", 0, 2, "the driver cannot play at 2822400 Hz: canSampleRate returned ASE_NoClock"},
        Failure{"DopIn16Bits", "play --dsf {media}/good.dsf --dop", nullptr, nullptr, nullptr, 16, 2,
                "cannot play {media}/good.dsf: DSD 2822400 Hz"},
        Failure{"BufferOutsideTheRange", "play --tone 440 --buffer 5", nullptr, nullptr, nullptr, 0, 2,
                "buffer size 5 is outside the driver's range 96 to 24000"},
        Failure{"MissingFile", "play --wav {media}/none.wav", nullptr, nullptr, nullptr, 0, 2,
                "cannot read {media}/none.wav: "},
        Failure{"NotAWav", "play --wav {media}/noise.wav", nullptr, nullptr, nullptr, 0, 2,
                "{media}/noise.wav: WAV: "},
        Failure{"CutWav", "play --wav {media}/cut.wav", nullptr, nullptr, nullptr, 0, 2,
                "{media}/cut.wav: WAV: "},
        Failure{"CutDsf", "play --dsf {media}/cut.dsf", nullptr, nullptr, nullptr, 0, 2,
                "{media}/cut.dsf: DSF: "}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvo::test
