// Random, truncated and damaged files through asio-host play's own reading path: loadSource reads
// the file as play does, and prepareStream writes what it accepted in each sample type play writes.
// Every input is either refused with one line or prepared consistently, never read out of bounds
// (this suite runs under AddressSanitizer in the sanitizer preset).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/asio-host/play_source.h"
#include "tools/media/dsf.h"
#include "tools/media/file_io.h"
#include "tools/media/signals.h"
#include "tools/media/wav.h"

namespace zelvo::tools {
namespace {

namespace fs = std::filesystem;

// The sample types play writes: integer, float, both DSD bit orders.
constexpr ASIOSampleType kTypes[] = {ASIOSTInt16LSB,   ASIOSTInt24LSB,    ASIOSTInt32LSB,   ASIOSTInt32LSB20,
                                     ASIOSTFloat32LSB, ASIOSTDSDInt8MSB1, ASIOSTDSDInt8LSB1};

class PlayReaderFuzz : public ::testing::Test {
 protected:
  PlayReaderFuzz()
      : folder(fs::temp_directory_path() / ("play-fuzz-" + std::to_string(std::random_device()()))) {
    fs::create_directories(folder);
  }
  ~PlayReaderFuzz() override {
    std::error_code error;
    fs::remove_all(folder, error);
  }

  // Reads `bytes` as play reads a --wav or --dsf file (as DoP too) and prepares what it accepts.
  void feed(const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder / "input";
    ASSERT_TRUE(media::writeFileBytes(path, bytes).ok());
    for (const auto& [kind, dop] : {std::pair{SourceKind::wav, false}, std::pair{SourceKind::dsf, false},
                                    std::pair{SourceKind::dsf, true}}) {
      PlayOptions options;
      options.source = kind;
      options.path = path.string();
      options.dop = dop;
      bool usage = true;
      const media::Result<Source> source = loadSource(options, usage);
      if (!source) {
        ASSERT_FALSE(usage);
        ASSERT_FALSE(source.error().empty());
        ASSERT_EQ(source.error().find('\n'), std::string::npos) << source.error();
        continue;
      }
      ++accepted;
      for (const ASIOSampleType type : kTypes) prepare(source.value(), *outputFormatOf(type));
    }
  }

  static void prepare(const Source& source, const OutputFormat& format) {
    for (const std::optional<double> seconds : {std::optional<double>(), std::optional<double>(0.001)}) {
      const media::Result<PreparedStream> stream = prepareStream(source, format, 2, seconds);
      if (!stream) {
        ASSERT_EQ(stream.error().find('\n'), std::string::npos) << stream.error();
        continue;
      }
      const PreparedStream& prepared = stream.value();
      ASSERT_LE(prepared.channels.size(), 2u);
      for (const std::vector<std::uint8_t>& channel : prepared.channels)
        ASSERT_EQ(channel.size(), (prepared.samples * prepared.bitsPerSample + 7) / 8);
    }
  }

  fs::path folder;
  std::size_t accepted = 0;
};

std::vector<std::vector<std::uint8_t>> validFiles() {
  std::vector<std::vector<std::uint8_t>> files;
  for (const media::PcmFormat& format :
       {media::PcmFormat{44100, 2, 2, 16, 0}, media::PcmFormat{96000, 1, 3, 24, 0},
        media::PcmFormat{48000, 2, 4, 24, 0x3}}) {
    const media::Result<media::PcmAudio> audio = media::makeTestPattern(format, 40);
    media::Result<std::vector<std::uint8_t>> file = media::encodeWav(audio.value());
    files.push_back(std::move(file).value());
  }
  media::Result<media::DsdStream> dsd =
      media::makeDsdStream(2822400, media::DsdBitOrder::lsbFirst, 2, 4096 * 8 + 5);
  for (std::size_t i = 0; i < dsd.value().channels[0].size(); ++i)
    dsd.value().channels[0][i] = dsd.value().channels[1][i] = static_cast<std::uint8_t>(i * 37);
  media::clearUnusedBits(dsd.value());
  files.push_back(media::encodeDsf(dsd.value()).value());
  return files;
}

TEST_F(PlayReaderFuzz, TruncatedFilesAreRefusedOrPreparedWhole) {
  for (const std::vector<std::uint8_t>& file : validFiles()) {
    feed(file);
    ASSERT_FALSE(HasFatalFailure());
    // Every cut through the headers, then cuts through the samples.
    for (std::size_t size = 0; size < file.size(); size += size < 160 ? 1 : 331) {
      feed(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
      ASSERT_FALSE(HasFatalFailure()) << size << " of " << file.size();
    }
  }
  EXPECT_GE(accepted, 3u + 2u) << "each whole file is accepted (the DSF file natively and as DoP)";
}

TEST_F(PlayReaderFuzz, DamagedAndRandomFilesNeverBreakThePlayer) {
  std::mt19937 random(20130107);
  for (const std::vector<std::uint8_t>& file : validFiles()) {
    for (int round = 0; round < 400; ++round) {
      std::vector<std::uint8_t> damaged = file;
      const int flips = 1 + static_cast<int>(random() % 8);
      // Mostly in the headers, where the sizes and formats are.
      for (int i = 0; i < flips; ++i)
        damaged[random() % std::min<std::size_t>(damaged.size(), round % 2 ? damaged.size() : 120)] =
            static_cast<std::uint8_t>(random());
      feed(damaged);
      ASSERT_FALSE(HasFatalFailure()) << "round " << round;
    }
  }
  for (int round = 0; round < 500; ++round) {
    std::vector<std::uint8_t> noise(random() % 600);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    if (round % 2 == 0 && noise.size() >= 4) std::copy_n(round % 4 ? "RIFF" : "DSD ", 4, noise.begin());
    feed(noise);
    ASSERT_FALSE(HasFatalFailure()) << "noise round " << round;
  }
}

}  // namespace
}  // namespace zelvo::tools
