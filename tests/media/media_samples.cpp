#include "tests/media/media_samples.h"

#include <random>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "tools/media/signals.h"

namespace zelvo::media::testing {

DsdStream sampleDsdStream(uint32_t rate, size_t channels, uint64_t bitsPerChannel, DsdBitOrder order) {
  DsdStream stream = makeDsdStream(rate, order, channels, bitsPerChannel).value();
  std::mt19937 random(static_cast<uint32_t>(rate + channels * 7919 + bitsPerChannel));
  for (std::vector<uint8_t>& channel : stream.channels) {
    for (uint8_t& byte : channel) byte = static_cast<uint8_t>(random());
  }
  clearUnusedBits(stream);
  return stream;
}

std::vector<uint8_t> sampleWavFile(const PcmFormat& format, WavHeader header, uint64_t frames) {
  return encodeWav(makeTestPattern(format, frames).value(), header).value();
}

std::vector<uint8_t> sampleDsfFile(size_t channels, uint64_t bitsPerChannel, DsfBitsPerSample bits) {
  return encodeDsf(sampleDsdStream(kDsdRates[0], channels, bitsPerChannel, DsdBitOrder::msbFirst), bits)
      .value();
}

ScratchFolder::ScratchFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("zelvo-media-") + test->test_suite_name() + "-" + test->name() + "-" +
                     std::to_string(std::random_device{}());
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;  // a folder left behind in the temporary directory harms nothing
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zelvo::media::testing
