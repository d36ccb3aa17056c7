#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/media_samples.h"
#include "tools/media/bytes.h"
#include "tools/media/file_io.h"
#include "tools/media/signals.h"
#include "tools/media/wav.h"
#include "tools/media/wav_header.h"

namespace zelvo::media {
namespace {

using testing::sampleWavFile;
using testing::ScratchFolder;

struct WavForm {
  const char* name;
  PcmFormat format;
  WavHeader header;
};

void PrintTo(const WavForm& form, std::ostream* out) {
  *out << form.name;
}

class WavRoundTrip : public ::testing::TestWithParam<WavForm> {};

// Every supported sample form, both header kinds, and channel counts up to the limit.
const WavForm kWavForms[] = {
    {"Plain16Stereo", {44100, 2, 2, 16, 0}, WavHeader::plainPcm},
    {"Plain24Mono", {48000, 1, 3, 24, 0}, WavHeader::plainPcm},
    {"Plain32Stereo", {96000, 2, 4, 32, 0}, WavHeader::plainPcm},
    {"Extensible16Stereo", {44100, 2, 2, 16, 0x3}, WavHeader::extensible},
    {"Extensible24Surround", {48000, 6, 3, 24, 0x3F}, WavHeader::extensible},
    {"Extensible24In32Octo", {192000, 8, 4, 24, 0x63F}, WavHeader::extensible},
    {"Extensible32Mono", {768000, 1, 4, 32, 0}, WavHeader::extensible},
    {"Extensible16Max", {32000, 64, 2, 16, 0}, WavHeader::extensible},
    {"Automatic24In32", {88200, 2, 4, 24, 0}, WavHeader::automatic},
};

TEST_P(WavRoundTrip, EncodedFileReadsBackIdentical) {
  const WavForm& form = GetParam();
  // An odd frame count gives an odd data chunk for the 3-byte mono form, which needs its pad byte.
  const PcmAudio original = makeTestPattern(form.format, 37).value();
  const Result<std::vector<uint8_t>> file = encodeWav(original, form.header);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file.value().size() % 2, 0u);

  const Result<PcmAudio> read = parseWav(file.value());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().format, original.format);
  EXPECT_EQ(read.value().frames, original.frames);
}

TEST_P(WavRoundTrip, IncrementalWriterMatchesWholeFile) {
  const WavForm& form = GetParam();
  const PcmAudio original = makeTestPattern(form.format, 37).value();
  ScratchFolder folder;
  const std::filesystem::path path = folder.path() / "record.wav";
  {
    Result<WavWriter> writer = WavWriter::create(path, form.format, form.header);
    ASSERT_TRUE(writer) << writer.error();
    // Frames arrive in uneven periods, as the device records them.
    const size_t frameBytes = form.format.blockAlign();
    size_t offset = 0;
    for (size_t frames : {1u, 16u, 0u, 20u}) {
      const std::span<const uint8_t> period(original.frames.data() + offset, frames * frameBytes);
      const Status appended = writer.value().append(period);
      ASSERT_TRUE(appended) << appended.error();
      offset += period.size();
    }
    EXPECT_EQ(writer.value().framesWritten(), 37u);
    const Status finished = writer.value().finalize();
    ASSERT_TRUE(finished) << finished.error();
  }
  EXPECT_EQ(readFileBytes(path).value(), encodeWav(original, form.header).value());
}

INSTANTIATE_TEST_SUITE_P(Forms, WavRoundTrip, ::testing::ValuesIn(kWavForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavWriter, DestructionFinalizesTheSizes) {
  const PcmFormat format{48000, 2, 3, 24, 0};
  const PcmAudio original = makeTestPattern(format, 11).value();
  ScratchFolder folder;
  const std::filesystem::path path = folder.path() / "unfinished.wav";
  {
    Result<WavWriter> writer = WavWriter::create(path, format);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer.value().append(original.frames));
  }
  const Result<PcmAudio> read = readWavFile(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().frames, original.frames);
}

TEST(WavWriter, RefusesPartialFramesAndUseAfterFinalize) {
  ScratchFolder folder;
  Result<WavWriter> writer = WavWriter::create(folder.path() / "a.wav", PcmFormat{44100, 2, 2, 16, 0});
  ASSERT_TRUE(writer) << writer.error();
  const std::vector<uint8_t> partial(6);  // a frame and a half
  EXPECT_NE(writer.value().append(partial).error().find("whole number"), std::string::npos);
  EXPECT_EQ(writer.value().framesWritten(), 0u);
  ASSERT_TRUE(writer.value().finalize());
  EXPECT_NE(writer.value().append(std::vector<uint8_t>(4)).error().find("finalized"), std::string::npos);
  EXPECT_FALSE(writer.value().finalize());
}

TEST(WavWriter, RefusesFormatsItCannotWrite) {
  ScratchFolder folder;
  EXPECT_FALSE(WavWriter::create(folder.path() / "a.wav", PcmFormat{44100, 0, 2, 16, 0}));
  EXPECT_FALSE(WavWriter::create(folder.path() / "b.wav", PcmFormat{44100, 2, 4, 20, 0}));
  // A plain header has no field for 24 valid bits in 32.
  EXPECT_FALSE(
      WavWriter::create(folder.path() / "c.wav", PcmFormat{44100, 2, 4, 24, 0}, WavHeader::plainPcm));
  EXPECT_FALSE(WavWriter::create(folder.path() / "missing-folder" / "d.wav", PcmFormat{44100, 2, 2, 16, 0}));
}

// The RIFF size field counts the header after its first 8 bytes, the data and an odd chunk's pad byte.
TEST(WavWriter, RiffSizeStopsAtFourGibibytes) {
  EXPECT_EQ(wavRiffSize(44, 10), 46u);
  EXPECT_EQ(wavRiffSize(44, 11), 48u);
  EXPECT_EQ(wavRiffSize(68, UINT32_MAX - 61), UINT32_MAX - 1);  // even data, no pad
  EXPECT_FALSE(wavRiffSize(68, UINT32_MAX - 60));               // odd: the pad byte no longer fits
  EXPECT_FALSE(wavRiffSize(68, UINT64_MAX));
  EXPECT_NE(
      encodeWavHeader(PcmFormat{44100, 2, 2, 16, 0}, WavHeader::automatic, UINT32_MAX).error().find("4 GiB"),
      std::string::npos);
}

TEST(WavReader, SkipsUnknownChunksWithOddPadding) {
  const PcmFormat format{44100, 1, 2, 16, 0};
  std::vector<uint8_t> file = sampleWavFile(format, WavHeader::plainPcm, 3);  // 6 bytes of data
  // Insert an odd-sized "LIST" chunk (5 bytes + pad) before fmt and a "junk" chunk after data.
  const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0};
  file.insert(file.begin() + 12, list.begin(), list.end());
  const std::vector<uint8_t> junk = {'j', 'u', 'n', 'k', 1, 0, 0, 0, 0xEE};  // last chunk, pad byte absent
  file.insert(file.end(), junk.begin(), junk.end());
  storeLe<4>(file, 4, static_cast<uint32_t>(file.size() - 8));

  const Result<PcmAudio> read = parseWav(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().format, format);
  EXPECT_EQ(read.value().frames, makeTestPattern(format, 3).value().frames);
}

TEST(WavReader, ReadsFilesFromDiskAndNamesThePathInErrors) {
  ScratchFolder folder;
  const PcmFormat format{48000, 2, 3, 24, 0};
  ASSERT_TRUE(writeWavFile(folder.path() / "tone.wav", makeSine(format, 480, 1000, 0.5).value()));
  const Result<PcmAudio> read = readWavFile(folder.path() / "tone.wav");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().frameCount(), 480u);

  ASSERT_TRUE(writeFileBytes(folder.path() / "bad.wav", std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
  const std::string error = readWavFile(folder.path() / "bad.wav").error();
  EXPECT_NE(error.find("bad.wav"), std::string::npos) << error;
  EXPECT_NE(error.find("truncated RIFF header"), std::string::npos) << error;
  EXPECT_NE(readWavFile(folder.path() / "absent.wav").error().find("absent.wav"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::media
