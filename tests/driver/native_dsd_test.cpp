// Native DSD: the stream runs at the carrier rate with 32-bit samples, the vendor commands go out at
// createBuffers and disposeBuffers, the block's DSD fields follow the rate, the stream starts with the
// idle patterns and then carries the host's bits unchanged.
#include <algorithm>

#include "tests/driver/streaming_host.h"
#include "tests/support/dsd_host_bytes.h"
#include "tests/support/dsd_played.h"

namespace zelvo::test {
namespace {

struct DsdCase {
  const char* name;
  UINT hostRate;
  UINT carrierRate;
  const char* commandBytes;  // bytes 1 to 3 of the vendor command, as the device record writes them
  DWORD dsd128, dsd256, dsd512;
};

class NativeDsdTest : public StreamingTest, public ::testing::WithParamInterface<DsdCase> {};

constexpr std::size_t silentSwitches = 9;  // the host leaves its halves zero this long
constexpr std::size_t switches = 16;

TEST_P(NativeDsdTest, PlaysTheHostsBitsInTheDevicesDsdMode) {
  const DsdCase& c = GetParam();
  openDriver(c.hostRate);
  if (HasFatalFailure()) return;
  ASIOChannelInfo info{1, ASIOFalse};
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  const LONG bufferSize = static_cast<LONG>(c.carrierRate / 100 * 32);  // 10 ms of carrier samples
  const std::size_t bytesPerHalf = bufferSize / 8;

  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  const DsdHostBytes hostBytes{silentSwitches, bytesPerHalf};
  host.onSwitch = [&](std::size_t n, LONG half) { hostBytes.write(n, half, entries); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  EXPECT_EQ(block->currentBuffer, static_cast<DWORD>(bufferSize) >> 5);
  EXPECT_EQ(block->dsdSignalPresent, 1u);
  EXPECT_EQ(block->dsd128, c.dsd128);
  EXPECT_EQ(block->dsd256, c.dsd256);
  EXPECT_EQ(block->dsd512, c.dsd512);
  EXPECT_EQ(block->nativeDsdMode, 1u);
  const std::string enabling = std::string("hid-report device.hid 00 ") + c.commandBytes + " 2e";
  ASSERT_EQ(deviceLogLinesStartingWith("hid-report").size(), 1u);
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report")[0].rfind(enabling, 0), 0u);
  EXPECT_EQ(deviceLogLinesStartingWith("hid-report")[0].size(),
            std::string("hid-report device.hid").size() + 64 * 3);

  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();

  const std::vector<std::string> reports = deviceLogLinesStartingWith("hid-report");
  ASSERT_EQ(reports.size(), 2u) << "one enabling, one disabling command";
  EXPECT_EQ(reports[1].rfind(std::string("hid-report device.hid 00 ") + c.commandBytes + " 08", 0), 0u);
  EXPECT_EQ(deviceLogLinesStartingWith("mode"),
            (std::vector<std::string>{std::string("mode ") + c.name, "mode pcm"}));
  for (DWORD field :
       {block->dsdSignalPresent, block->dsd128, block->dsd256, block->dsd512, block->nativeDsdMode})
    EXPECT_EQ(field, 0u);

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format, (zw::sim::record::StreamFormat{c.carrierRate, 2, 32, 32, 0x3,
                                                           static_cast<std::uint32_t>(bufferSize / 32)}));
  // Primed period 0x69, seven idle periods 0xA6 while the halves start silent, then the halves as
  // written: zeros until the host's first bits, which it wrote at switch 9 and which play 3 later.
  expectDsdPlayed(*stream, bytesPerHalf, silentSwitches + 3 + 2,
                  [&](std::size_t channel, std::size_t period, std::size_t index) -> std::uint8_t {
                    if (period == 0) return 0x69;
                    if (period <= 7) return 0xA6;
                    return period >= 3 ? hostBytes.at(channel, period - 3, index) : 0;
                  });
}

INSTANTIATE_TEST_SUITE_P(Rates, NativeDsdTest,
                         ::testing::Values(DsdCase{"dsd64", 2822400, 88200, "f5 21 32", 0, 0, 0},
                                           DsdCase{"dsd128", 5644800, 176400, "f6 21 33", 1, 0, 0},
                                           DsdCase{"dsd256", 11289600, 352800, "f7 21 34", 0, 1, 0},
                                           DsdCase{"dsd512", 22579200, 705600, "f7 21 36", 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
