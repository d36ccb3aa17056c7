// Every way a WAV or DSF file can be malformed that the readers must refuse, with the message they give.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/media_samples.h"
#include "tools/media/bytes.h"
#include "tools/media/dsf.h"
#include "tools/media/wav.h"

namespace zelvo::media {
namespace {

using Damage = std::function<void(std::vector<uint8_t>&)>;

enum class Base {
  plainWav,       // 16-bit stereo, 4 frames: fmt body at 20, data size at 40, frames at 44
  extensibleWav,  // 24 in 32 bits, stereo, 4 frames: fmt body at 20, data size at 64, frames at 68
  dsf,            // mono, 100 bits, one block: fmt chunk at 28, data chunk at 80, samples at 92
};

std::vector<uint8_t> baseFile(Base base) {
  using testing::sampleWavFile;
  switch (base) {
    case Base::plainWav:
      return sampleWavFile(PcmFormat{44100, 2, 2, 16, 0}, WavHeader::plainPcm, 4);
    case Base::extensibleWav:
      return sampleWavFile(PcmFormat{44100, 2, 4, 24, 0x3}, WavHeader::extensible, 4);
    case Base::dsf:
      return testing::sampleDsfFile(1, 100, DsfBitsPerSample::one);
  }
  return {};
}

template <size_t Bytes>
Damage put(size_t offset, uint64_t value) {
  return [=](std::vector<uint8_t>& file) { storeLe<Bytes>(file, offset, value); };
}

Damage truncateTo(size_t size) {
  return [=](std::vector<uint8_t>& file) { file.resize(size); };
}

Damage rename(size_t offset, const char (&id)[5]) {
  return [=](std::vector<uint8_t>& file) { std::copy(id, id + 4, file.begin() + offset); };
}

Damage eraseBytes(size_t offset, size_t count) {
  return
      [=](std::vector<uint8_t>& file) { file.erase(file.begin() + offset, file.begin() + offset + count); };
}

Damage both(Damage first, Damage second) {
  return [=](std::vector<uint8_t>& file) {
    first(file);
    second(file);
  };
}

// A WAV file with the RIFF size made to cover its shortened or grown length again.
Damage withRiffSize(Damage damage) {
  return [=](std::vector<uint8_t>& file) {
    damage(file);
    storeLe<4>(file, 4, static_cast<uint32_t>(file.size() - 8));
  };
}

Damage appendBytes(std::vector<uint8_t> bytes) {
  return [=](std::vector<uint8_t>& file) { file.insert(file.end(), bytes.begin(), bytes.end()); };
}

struct MalformedCase {
  const char* name;
  Base base;
  Damage damage;
  const char* message;  // part of the expected error
};

const MalformedCase kCases[] = {
    // RIFF structure.
    {"WavEmpty", Base::plainWav, truncateTo(0), "WAV: truncated RIFF header (0 bytes)"},
    {"WavShortRiffHeader", Base::plainWav, truncateTo(11), "truncated RIFF header"},
    {"WavNotRiff", Base::plainWav, rename(0, "RIFX"), "not a RIFF/WAVE file"},
    {"WavNotWave", Base::plainWav, rename(8, "AVI "), "not a RIFF/WAVE file"},
    {"WavRiffSizeTooSmall", Base::plainWav, put<4>(4, 3), "RIFF size 3 is too small"},
    {"WavRiffSizePastEnd", Base::plainWav, put<4>(4, 100), "RIFF size 100 runs past the end of the file"},
    {"WavRiffSizeAbsurd", Base::plainWav, put<4>(4, 0xFFFFFFFF), "runs past the end of the file"},
    {"WavTruncatedData", Base::plainWav, truncateTo(50), "RIFF size 52 runs past the end"},
    {"WavDataSizePastEnd", Base::plainWav, put<4>(40, 17), "chunk 'data' of 17 bytes at offset 36 runs past"},
    {"WavDataSizeAbsurd", Base::plainWav, put<4>(40, 0xFFFFFFFF), "chunk 'data' of 4294967295 bytes"},
    {"WavChunkHeaderCut", Base::plainWav, withRiffSize(appendBytes({'j', 'u', 'n', 'k'})),
     "truncated chunk header at offset 60"},
    {"WavNoFmt", Base::plainWav, rename(12, "fmx "), "no fmt chunk"},
    {"WavNoData", Base::plainWav, rename(36, "date"), "no data chunk"},
    {"WavTwoDataChunks", Base::plainWav, withRiffSize(appendBytes({'d', 'a', 't', 'a', 0, 0, 0, 0})),
     "more than one 'data' chunk"},
    {"WavPartialFrame", Base::plainWav, withRiffSize(both(put<4>(40, 15), truncateTo(59))),
     "data chunk of 15 bytes is not a whole number of 4-byte frames"},
    // fmt chunk.
    {"WavFmtTooShort", Base::plainWav, withRiffSize(both(put<4>(16, 14), eraseBytes(34, 2))),
     "fmt chunk of 14 bytes is too short"},
    {"WavFloatTag", Base::plainWav, put<2>(20, 3), "format tag 0x0003 is not integer PCM"},
    {"WavZeroChannels", Base::plainWav, put<2>(22, 0), "WAV: zero channels"},
    {"WavTooManyChannels", Base::plainWav, put<2>(22, 65), "65 channels, at most 64"},
    {"WavZeroRate", Base::plainWav, put<4>(24, 0), "zero sample rate"},
    {"WavBlockAlignMismatch", Base::plainWav, put<2>(32, 6),
     "block align 6 does not match 2 channels of 2 bytes"},
    {"WavBlockAlignZero", Base::plainWav, both(put<2>(22, 64), put<2>(32, 0)),
     "block align 0 does not match 64 channels"},
    {"WavEightBit", Base::plainWav, put<2>(34, 8), "8-bit samples are not supported"},
    {"WavOddBits", Base::plainWav, put<2>(34, 12), "12-bit samples are not supported"},
    {"WavExtensibleFmtTooShort", Base::plainWav, put<2>(20, 0xFFFE),
     "extensible fmt chunk of 16 bytes is too short"},
    {"WavExtensionTooShort", Base::extensibleWav, put<2>(36, 10), "declares 10 extension bytes, needs 22"},
    {"WavSubformatFloat", Base::extensibleWav, put<1>(44, 3), "extensible subformat is not integer PCM"},
    {"WavValidBitsAboveContainer", Base::extensibleWav, put<2>(38, 33),
     "33 valid bits in a 32-bit container"},
    {"WavValidBitsTwenty", Base::extensibleWav, put<2>(38, 20), "20 valid bits in a 32-bit container"},
    // DSF structure.
    {"DsfEmpty", Base::dsf, truncateTo(0), "DSF: truncated 'DSD ' chunk"},
    {"DsfNotDsf", Base::dsf, rename(0, "FRM8"), "expected 'DSD ' chunk at offset 0, found 'FRM8'"},
    {"DsfDsdChunkSize", Base::dsf, put<8>(4, 32), "DSD chunk size 32, expected 28"},
    {"DsfFileSizePastEnd", Base::dsf, put<8>(12, 4189),
     "file size 4189 runs past the end of the file (4188 bytes)"},
    {"DsfFileSizeAbsurd", Base::dsf, put<8>(12, UINT64_MAX), "runs past the end of the file"},
    {"DsfTruncated", Base::dsf, truncateTo(4000),
     "file size 4188 runs past the end of the file (4000 bytes)"},
    {"DsfTruncatedFmt", Base::dsf, both(truncateTo(60), put<8>(12, 60)), "truncated 'fmt ' chunk"},
    {"DsfNoFmt", Base::dsf, rename(28, "fmx "), "expected 'fmt ' chunk at offset 28"},
    {"DsfFmtChunkSize", Base::dsf, put<8>(32, 64), "fmt chunk size 64, expected 52"},
    {"DsfVersion", Base::dsf, put<4>(40, 2), "format version 2 is not supported"},
    {"DsfCompressed", Base::dsf, put<4>(44, 1), "format id 1 is not raw DSD"},
    {"DsfChannelType", Base::dsf, put<4>(48, 2), "channel type 2 does not match 1 channels"},
    {"DsfChannelTypeUnknown", Base::dsf, put<4>(48, 8), "channel type 8 does not match"},
    {"DsfZeroChannels", Base::dsf, put<4>(52, 0), "DSF: zero channels"},
    {"DsfSevenChannels", Base::dsf, put<4>(52, 7), "7 channels, at most 6"},
    {"DsfRate", Base::dsf, put<4>(56, 44100), "44100 Hz is not a DSD rate"},
    {"DsfBitsPerSample", Base::dsf, put<4>(60, 2), "2 bits per sample, expected 1 or 8"},
    {"DsfBlockSize", Base::dsf, put<4>(72, 2048), "block size 2048 per channel, expected 4096"},
    {"DsfTruncatedData", Base::dsf, both(truncateTo(85), put<8>(12, 85)), "truncated 'data' chunk"},
    {"DsfNoData", Base::dsf, rename(80, "meta"), "expected 'data' chunk at offset 80, found 'meta'"},
    {"DsfDataSizeTooSmall", Base::dsf, put<8>(84, 11), "data chunk size 11 is too small"},
    {"DsfDataSizePastEnd", Base::dsf, put<8>(84, 4109), "data chunk of 4109 bytes runs past the end"},
    {"DsfDataSizeAbsurd", Base::dsf, put<8>(84, UINT64_MAX), "runs past the end"},
    {"DsfSampleCountPastData", Base::dsf, put<8>(64, 4096 * 8 + 1),
     "sample count 32769 needs more data than the 4096"},
    {"DsfSampleCountAbsurd", Base::dsf, put<8>(64, UINT64_MAX), "needs more data"},
    {"DsfSecondChannelMissing", Base::dsf, both(put<4>(52, 2), put<4>(48, 2)),
     "sample count 100 needs more data"},
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
  *out << c.name;
}

class MalformedInput : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedInput, IsRefusedWithItsReason) {
  const MalformedCase& c = GetParam();
  std::vector<uint8_t> file = baseFile(c.base);
  c.damage(file);
  const std::string error =
      c.base == Base::dsf ? parseDsf(file, DsdBitOrder::lsbFirst).error() : parseWav(file).error();
  EXPECT_NE(error.find(c.message), std::string::npos) << "error: \"" << error << "\"";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::media
