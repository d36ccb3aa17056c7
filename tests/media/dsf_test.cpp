#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/media_samples.h"
#include "tools/media/bytes.h"
#include "tools/media/dsf.h"

namespace zelvo::media {
namespace {

using testing::sampleDsdStream;
using testing::ScratchFolder;

struct DsfForm {
  const char* name;
  uint32_t rate;
  size_t channels;
  uint64_t bitsPerChannel;
  DsfBitsPerSample bits;
};

// Every rate, channel counts 1 to 6, both bit layouts; lengths below, at and across the 4096-byte block
// and ones that end inside a byte.
const DsfForm kDsfForms[] = {
    {"Dsd64MonoShort", 2822400, 1, 13, DsfBitsPerSample::one},
    {"Dsd64StereoOneBlock", 2822400, 2, 4096 * 8, DsfBitsPerSample::one},
    {"Dsd128ThreeChannelsAcrossBlocks", 5644800, 3, 4096 * 8 * 2 + 5, DsfBitsPerSample::eight},
    {"Dsd256QuadOddLength", 11289600, 4, 70001, DsfBitsPerSample::one},
    {"Dsd512FiveChannels", 22579200, 5, 40000, DsfBitsPerSample::eight},
    {"Dsd64SixChannels", 2822400, 6, 33000, DsfBitsPerSample::one},
    {"Dsd64Empty", 2822400, 2, 0, DsfBitsPerSample::eight},
};

void PrintTo(const DsfForm& form, std::ostream* out) {
  *out << form.name;
}

class DsfRoundTrip : public ::testing::TestWithParam<std::tuple<DsfForm, DsdBitOrder>> {};

TEST_P(DsfRoundTrip, EncodedFileReadsBackIdentical) {
  const auto& [form, order] = GetParam();
  const DsdStream original = sampleDsdStream(form.rate, form.channels, form.bitsPerChannel, order);
  const Result<std::vector<uint8_t>> file = encodeDsf(original, form.bits);
  ASSERT_TRUE(file) << file.error();
  const uint64_t blocks = (form.bitsPerChannel + 4096 * 8 - 1) / (4096 * 8);
  EXPECT_EQ(file.value().size(), 92 + blocks * 4096 * form.channels);

  const Result<DsdStream> read = parseDsf(file.value(), order);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().rate, form.rate);
  EXPECT_EQ(read.value().order, order);
  EXPECT_EQ(read.value().bitsPerChannel, form.bitsPerChannel);
  EXPECT_EQ(read.value().channels, original.channels);
}

INSTANTIATE_TEST_SUITE_P(Forms, DsfRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kDsfForms),
                                            ::testing::Values(DsdBitOrder::lsbFirst, DsdBitOrder::msbFirst)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == DsdBitOrder::lsbFirst ? "LsbFirst"
                                                                                    : "MsbFirst");
                         });

// The stream's first bits land where the format puts them: block 0 of channel 0, then block 0 of
// channel 1, block 1 of channel 0..., and in the byte at the LSB (1 bit per sample) or MSB (8 bits).
TEST(DsfLayout, BlocksInterleaveAndBitsFollowTheFileOrder) {
  DsdStream stream = makeDsdStream(2822400, DsdBitOrder::msbFirst, 2, 4096 * 8 + 8).value();
  stream.setBit(0, 0, true);             // channel 0, first bit of block 0
  stream.setBit(1, 1, true);             // channel 1, second bit of block 0
  stream.setBit(0, 4096 * 8 + 2, true);  // channel 0, third bit of block 1

  struct Expected {
    DsfBitsPerSample bits;
    uint8_t first, second, third;
  };
  for (const Expected& e : {Expected{DsfBitsPerSample::one, 0x01, 0x02, 0x04},
                            Expected{DsfBitsPerSample::eight, 0x80, 0x40, 0x20}}) {
    const std::vector<uint8_t> file = encodeDsf(stream, e.bits).value();
    EXPECT_EQ(loadLe<uint32_t>(file, 28 + 32), static_cast<uint32_t>(e.bits));
    EXPECT_EQ(loadLe<uint64_t>(file, 28 + 36), 4096u * 8 + 8);  // sample count
    EXPECT_EQ(loadLe<uint64_t>(file, 12), file.size());
    EXPECT_EQ(loadLe<uint64_t>(file, 84), file.size() - 80);  // data chunk size
    EXPECT_EQ(file[92], e.first);
    EXPECT_EQ(file[92 + 4096], e.second);
    EXPECT_EQ(file[92 + 2 * 4096], e.third);
    EXPECT_EQ(file[92 + 3 * 4096], 0);
  }
}

TEST(DsfLayout, ChannelTypeFollowsTheChannelCount) {
  const uint32_t expectedType[] = {0, 1, 2, 3, 4, 6, 7};
  for (size_t channels = 1; channels <= 6; ++channels) {
    const std::vector<uint8_t> file =
        encodeDsf(sampleDsdStream(2822400, channels, 8, DsdBitOrder::lsbFirst)).value();
    EXPECT_EQ(loadLe<uint32_t>(file, 28 + 20), expectedType[channels]) << channels << " channels";
    EXPECT_EQ(loadLe<uint32_t>(file, 28 + 24), channels);
  }
}

TEST(DsfReader, ClearsBitsPastTheSampleCount) {
  std::vector<uint8_t> file = testing::sampleDsfFile(1, 12, DsfBitsPerSample::one);
  file[92 + 1] = 0xFF;  // second byte: 4 bits of the stream, 4 of padding
  const DsdStream read = parseDsf(file, DsdBitOrder::lsbFirst).value();
  EXPECT_EQ(read.channels[0][1], 0x0F);
}

TEST(DsfWriter, RefusesStreamsItCannotWrite) {
  DsdStream stream = sampleDsdStream(2822400, 2, 64, DsdBitOrder::msbFirst);
  EXPECT_NE(encodeDsf(sampleDsdStream(2822400, 7, 64, DsdBitOrder::msbFirst)).error().find("at most 6"),
            std::string::npos);
  stream.channels[1].pop_back();
  EXPECT_NE(encodeDsf(stream).error().find("channel 1 holds"), std::string::npos);
  stream = sampleDsdStream(2822400, 2, 64, DsdBitOrder::msbFirst);
  stream.rate = 3072000;
  EXPECT_NE(encodeDsf(stream).error().find("not a DSD rate"), std::string::npos);
}

TEST(DsfFiles, WriteAndReadFromDisk) {
  ScratchFolder folder;
  const DsdStream original = sampleDsdStream(5644800, 2, 100000, DsdBitOrder::lsbFirst);
  ASSERT_TRUE(writeDsfFile(folder.path() / "a.dsf", original, DsfBitsPerSample::eight));
  const Result<DsdStream> read = readDsfFile(folder.path() / "a.dsf", DsdBitOrder::lsbFirst);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().channels, original.channels);
  EXPECT_NE(readDsfFile(folder.path() / "absent.dsf", DsdBitOrder::lsbFirst).error().find("absent.dsf"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvo::media
