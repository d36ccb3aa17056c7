// Random, truncated and damaged input for the WAV and DSF readers: each input is either read into a
// consistent result or refused with a one-line message, and never read out of bounds (this suite runs
// under AddressSanitizer in the sanitizer preset).
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/media_samples.h"
#include "tools/media/bytes.h"
#include "tools/media/dsf.h"
#include "tools/media/wav.h"

namespace zelvo::media {
namespace {

using testing::sampleDsfFile;
using testing::sampleWavFile;

void expectConsistent(std::span<const uint8_t> input) {
  const Result<PcmAudio> wav = parseWav(input);
  if (wav) {
    const PcmFormat& format = wav.value().format;
    ASSERT_TRUE(validatePcmFormat(format, "WAV"));
    ASSERT_EQ(wav.value().frames.size() % format.blockAlign(), 0u);
    ASSERT_LE(wav.value().frames.size(), input.size());
  } else {
    ASSERT_EQ(wav.error().rfind("WAV: ", 0), 0u) << wav.error();
    ASSERT_EQ(wav.error().find('\n'), std::string::npos);
  }
  const Result<DsdStream> dsf = parseDsf(input, DsdBitOrder::msbFirst);
  if (dsf) {
    ASSERT_TRUE(validateDsdStream(dsf.value(), "DSF"));
    ASSERT_LE(dsf.value().channels.size() * dsf.value().channels[0].size(), input.size());
  } else {
    ASSERT_EQ(dsf.error().rfind("DSF: ", 0), 0u) << dsf.error();
    ASSERT_EQ(dsf.error().find('\n'), std::string::npos);
  }
}

std::vector<std::vector<uint8_t>> validFiles() {
  return {sampleWavFile(PcmFormat{44100, 2, 2, 16, 0}, WavHeader::plainPcm, 5),
          sampleWavFile(PcmFormat{96000, 3, 4, 24, 0x7}, WavHeader::extensible, 3),
          sampleWavFile(PcmFormat{48000, 1, 3, 24, 0}, WavHeader::extensible, 3),  // odd data, pad byte
          sampleDsfFile(2, 4096 * 8 + 3, DsfBitsPerSample::one)};
}

// The samples a reader finds in a file, whichever kind it is, or nothing when it refuses the file.
std::optional<std::vector<uint8_t>> samplesOf(std::span<const uint8_t> file, bool isWav) {
  if (isWav) {
    Result<PcmAudio> audio = parseWav(file);
    return audio ? std::optional(audio.value().frames) : std::nullopt;
  }
  Result<DsdStream> stream = parseDsf(file, DsdBitOrder::lsbFirst);
  if (!stream) return std::nullopt;
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& channel : stream.value().channels)
    all.insert(all.end(), channel.begin(), channel.end());
  return all;
}

// A shortened file is refused while its size fields still describe the whole file. With the fields made
// to match the new length (so the reader gets past them to the chunks), the only cut it may accept is
// a WAV file's final pad byte, and then it must still find every sample.
TEST(ReaderFuzz, EveryTruncationIsRefusedOrLosesNothing) {
  for (const std::vector<uint8_t>& file : validFiles()) {
    const bool isWav = hasChunkId(file, 0, "RIFF");
    const std::optional<std::vector<uint8_t>> whole = samplesOf(file, isWav);
    ASSERT_TRUE(whole);
    for (size_t size = 0; size < file.size(); ++size) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + size);
      ASSERT_FALSE(samplesOf(cut, isWav)) << size << " of " << file.size() << " bytes";
      expectConsistent(cut);
      if (isWav && size >= 8) storeLe<4>(cut, 4, static_cast<uint32_t>(size - 8));
      if (!isWav && size >= 20) storeLe<8>(cut, 12, uint64_t{size});
      const std::optional<std::vector<uint8_t>> read = samplesOf(cut, isWav);
      if (read) {
        EXPECT_EQ(*read, *whole) << size << " of " << file.size() << " bytes, size fields matched";
      }
      expectConsistent(cut);
    }
  }
}

TEST(ReaderFuzz, RandomBytesAndDamagedHeaders) {
  std::mt19937 random(20130107);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::vector<std::vector<uint8_t>> files = validFiles();

  // Pure noise, and noise behind the right magic so the chunk walk is reached.
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> input(below(300));
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    const std::vector<std::string> magics = {"", "RIFF", "DSD "};
    const std::string& magic = magics[i % 3];
    std::copy_n(magic.begin(), std::min(magic.size(), input.size()), input.begin());
    if (magic == "RIFF" && input.size() >= 12) std::copy_n("WAVE", 4, input.begin() + 8);
    expectConsistent(input);
  }
  // Valid files with a few bytes or one size-like field overwritten inside their headers.
  const uint64_t extremes[] = {0, 1, 3, 4096, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> input = files[below(files.size())];
    const size_t header = std::min<size_t>(input.size(), 100);
    if (i % 2 == 0) {
      for (size_t flips = 1 + below(4); flips > 0; --flips)
        input[below(header)] ^= static_cast<uint8_t>(1 + below(255));
    } else {
      const size_t width = i % 4 == 1 ? 4 : 8;
      const size_t offset = below(header - width);
      const uint64_t value = below(3) == 0 ? uint64_t{random()} : extremes[below(std::size(extremes))];
      for (size_t b = 0; b < width; ++b) input[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    expectConsistent(input);
  }
}

}  // namespace
}  // namespace zelvo::media
