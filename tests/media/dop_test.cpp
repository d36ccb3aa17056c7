#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/media_samples.h"
#include "tools/media/dop.h"

namespace zelvo::media {
namespace {

using testing::sampleDsdStream;

// Two channels of 32 bits, first bit in the MSB: channel 0 A1 B2 C3 D4, channel 1 11 22 33 44.
DsdStream knownStream(DsdBitOrder order) {
  DsdStream stream = makeDsdStream(2822400, DsdBitOrder::msbFirst, 2, 32).value();
  stream.channels = {{0xA1, 0xB2, 0xC3, 0xD4}, {0x11, 0x22, 0x33, 0x44}};
  setBitOrder(stream, order);
  return stream;
}

struct PackedForm {
  uint16_t containerBytes;
  std::vector<uint8_t> frames;  // little-endian samples, frame by frame
};

TEST(DopPack, PutsTheOldestByteHighAndTheMarkerOnTop) {
  const PackedForm forms[] = {
      {3, {0xB2, 0xA1, 0x05, 0x22, 0x11, 0x05, 0xD4, 0xC3, 0xFA, 0x44, 0x33, 0xFA}},
      {4, {0x00, 0xB2, 0xA1, 0x05, 0x00, 0x22, 0x11, 0x05, 0x00, 0xD4, 0xC3, 0xFA, 0x00, 0x44, 0x33, 0xFA}},
  };
  for (const PackedForm& form : forms) {
    for (DsdBitOrder order : {DsdBitOrder::lsbFirst, DsdBitOrder::msbFirst}) {
      const Result<PcmAudio> packed = packDop(knownStream(order), form.containerBytes);
      ASSERT_TRUE(packed) << packed.error();
      EXPECT_EQ(packed.value().format, (PcmFormat{176400, 2, form.containerBytes, 24, 0}));
      EXPECT_EQ(packed.value().frames, form.frames) << form.containerBytes << "-byte samples";
    }
  }
}

// What the drivers test: the most significant byte of each little-endian sample alternates 0x05, 0xFA
// from sample to sample of a channel, and every channel of a frame carries the same marker.
TEST(DopPack, MarkersAlternateEveryFrameInEveryChannel) {
  for (uint16_t containerBytes : {uint16_t{3}, uint16_t{4}}) {
    const PcmAudio packed =
        packDop(sampleDsdStream(5644800, 6, 16 * 1000, DsdBitOrder::msbFirst), containerBytes).value();
    ASSERT_EQ(packed.frameCount(), 1000u);
    EXPECT_EQ(packed.format.sampleRate, 352800u);
    for (uint64_t frame = 0; frame < packed.frameCount(); ++frame) {
      for (uint16_t c = 0; c < 6; ++c) {
        const size_t sample = static_cast<size_t>(frame * packed.format.blockAlign() + c * containerBytes);
        ASSERT_EQ(packed.frames[sample + containerBytes - 1], frame % 2 ? 0xFA : 0x05) << frame << "/" << c;
        if (containerBytes == 4) {
          ASSERT_EQ(packed.frames[sample], 0) << frame << "/" << c;
        }
      }
    }
  }
}

TEST(DopPack, CompletesAPartialFrameWithTheIdlePattern) {
  DsdStream stream = makeDsdStream(2822400, DsdBitOrder::msbFirst, 1, 20).value();
  stream.channels[0] = {0x12, 0x34, 0xF0};  // the last byte's four stream bits are 1111
  const PcmAudio packed = packDop(stream, 3).value();
  // Stream bits 20 to 31 continue the idle byte 0x69 (0110 1001): 1001 and then 0110 1001.
  EXPECT_EQ(packed.frames, (std::vector<uint8_t>{0x34, 0x12, 0x05, 0x69, 0xF9, 0xFA}));
}

TEST(DopPack, CarriesOnlyDsd64To256InWideSamples) {
  EXPECT_EQ(dopRateFor(2822400), 176400u);
  EXPECT_EQ(dopRateFor(5644800), 352800u);
  EXPECT_EQ(dopRateFor(11289600), 705600u);
  EXPECT_EQ(dopRateFor(22579200), 0u);
  EXPECT_EQ(dopRateFor(176400), 0u);
  EXPECT_NE(packDop(sampleDsdStream(22579200, 2, 64, DsdBitOrder::msbFirst), 3).error().find("22579200"),
            std::string::npos);
  EXPECT_NE(packDop(knownStream(DsdBitOrder::msbFirst), 2).error().find("16-bit samples cannot carry DoP"),
            std::string::npos);
}

TEST(DopUnpack, InvertsThePacking) {
  for (uint32_t rate : {2822400u, 5644800u, 11289600u}) {
    for (uint16_t containerBytes : {uint16_t{3}, uint16_t{4}}) {
      for (DsdBitOrder order : {DsdBitOrder::lsbFirst, DsdBitOrder::msbFirst}) {
        const DsdStream original = sampleDsdStream(rate, 3, 16 * 777, order);
        const Result<DsdStream> unpacked = unpackDop(packDop(original, containerBytes).value(), order);
        ASSERT_TRUE(unpacked) << unpacked.error();
        EXPECT_EQ(unpacked.value().rate, rate);
        EXPECT_EQ(unpacked.value().bitsPerChannel, original.bitsPerChannel);
        EXPECT_EQ(unpacked.value().channels, original.channels)
            << rate << " Hz, " << containerBytes << " bytes";
      }
    }
  }
}

TEST(DopUnpack, AcceptsEitherFirstMarker) {
  PcmAudio packed = packDop(knownStream(DsdBitOrder::msbFirst), 3).value();
  packed.frames.erase(packed.frames.begin(), packed.frames.begin() + 6);  // now starts with 0xFA
  const Result<DsdStream> unpacked = unpackDop(packed, DsdBitOrder::msbFirst);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(unpacked.value().channels, (std::vector<std::vector<uint8_t>>{{0xC3, 0xD4}, {0x33, 0x44}}));
}

TEST(DopUnpack, RefusesWhatIsNotDop) {
  const PcmAudio packed = packDop(sampleDsdStream(2822400, 2, 16 * 8, DsdBitOrder::msbFirst), 3).value();

  PcmAudio brokenMarker = packed;
  brokenMarker.setRawSample(3, 1, brokenMarker.rawSample(3, 1) ^ 0xFF0000);  // 0xFA becomes 0x05
  EXPECT_EQ(unpackDop(brokenMarker, DsdBitOrder::msbFirst).error(),
            "DoP: frame 3 channel 1 has marker 0x05, expected 0xFA");

  PcmAudio repeatedMarker = packed;
  repeatedMarker.setRawSample(1, 0, (repeatedMarker.rawSample(1, 0) & 0xFFFF) | 0x050000);
  EXPECT_NE(unpackDop(repeatedMarker, DsdBitOrder::msbFirst).error().find("frame 1 channel 0"),
            std::string::npos);

  PcmAudio wrongRate = packed;
  wrongRate.format.sampleRate = 88200;
  EXPECT_NE(unpackDop(wrongRate, DsdBitOrder::msbFirst).error().find("88200 Hz is not a DoP rate"),
            std::string::npos);

  PcmAudio narrow = packed;
  narrow.format.containerBytes = 2;
  narrow.format.validBits = 16;
  EXPECT_FALSE(unpackDop(narrow, DsdBitOrder::msbFirst));
}

}  // namespace
}  // namespace zelvo::media
