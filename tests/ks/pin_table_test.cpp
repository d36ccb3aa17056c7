// The per-rate records the render pins' PCM ranges make, as the ASIO queries report them: which
// table rates are supported at the bit depth in use, the channel counts and channel groups.
#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace zelvo::test {
namespace {

constexpr std::array<double, 9> tableRates{32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

struct PinTableCase {
  const char* name;
  const char* pins;               // the device filter's pins, as the profile writes them
  std::vector<double> supported;  // the table rates canSampleRate accepts
  LONG outputs;                   // getChannels at the rate init chose
  std::vector<LONG> groups;       // getChannelInfo's channel group of each output channel
};

std::vector<PinTableCase> pinTableCases() {
  return {
      {"every_table_rate",
       "in sink: pcm 2 16-32 32000-384000",
       {tableRates.begin(), tableRates.end()},
       2,
       {0, 0}},
      // 16 and 24 bits: init takes 24, and only the range's rates are streamable.
      {"one_range_at_24_bits", "in sink: pcm 2 16-24 44100-96000", {44100, 48000, 88200, 96000}, 2, {0, 0}},
      // A second render pin takes 32 bits at 32000 Hz only: at 32 bits the first pin's range counts nowhere.
      {"bit_depth_in_use_decides",
       "in sink: pcm 2 16-24 44100-96000 | in sink: pcm 2 32 32000",
       {32000},
       2,
       {1, 1}},
      // A wildcard sub-format passes the probe's depth test but makes no rate streamable.
      {"wildcard_range_streams_nothing", "in sink: wildcard 2 16-32 32000-384000", {}, 0, {}},
      // Two render pins at a rate: the second pin's channels follow the first's; the bridge pin
      // between them is no render pin.
      {"two_render_pins",
       "in sink: pcm 2 16-32 32000-384000 | out source: pcm 2 16-32 32000-384000 | in both: pcm 3 16-32 "
       "32000-96000",
       {tableRates.begin(), tableRates.end()},
       5,
       {0, 0, 2, 2, 2}},
      // The largest channel count among a pin's matching ranges.
      {"largest_matching_range",
       "in sink: pcm 2 16-32 32000-384000, pcm 6 16-32 32000-48000, pcm 8 16-32 88200-384000",
       {tableRates.begin(), tableRates.end()},
       6,
       {0, 0, 0, 0, 0, 0}},
  };
}

void PrintTo(const PinTableCase& c, std::ostream* out) {
  *out << c.name;
}

class PinTableTest : public DriverTest, public ::testing::WithParamInterface<PinTableCase> {};

TEST_P(PinTableTest, ReportsTheRecordsOfTheRenderPins) {
  setProfile("device.ks", "pins", GetParam().pins);
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  IASIO* asio = driver->get();
  for (const double rate : tableRates) {
    const bool expected = std::find(GetParam().supported.begin(), GetParam().supported.end(), rate) !=
                          GetParam().supported.end();
    EXPECT_EQ(asio->canSampleRate(rate), expected ? ASE_OK : ASE_NotPresent) << rate;
  }
  EXPECT_NE(asio->canSampleRate(705600), ASE_OK) << "beyond the 9-rate table";
  LONG inputs = -1;
  LONG outputs = -1;
  const ASIOError channels = asio->getChannels(&inputs, &outputs);
  if (GetParam().outputs == 0) {
    EXPECT_EQ(channels, ASE_NotPresent);
    return;
  }
  ASSERT_EQ(channels, ASE_OK);
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, GetParam().outputs);
  for (std::size_t n = 0; n < GetParam().groups.size(); ++n) {
    ASIOChannelInfo info{};
    info.channel = static_cast<LONG>(n);
    info.isInput = ASIOFalse;
    ASSERT_EQ(asio->getChannelInfo(&info), ASE_OK) << n;
    EXPECT_EQ(info.channelGroup, GetParam().groups[n]) << n;
    EXPECT_EQ(info.isActive, ASIOFalse) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PinTableTest, ::testing::ValuesIn(pinTableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A record has room for three pin slots and 64 channel slots: a fourth matching pin and channels
// beyond the 64th are dropped, never written past the record (AddressSanitizer watches the rest).
TEST_F(DriverTest, DropsPinsAndChannelsBeyondTheRecord) {
  setProfile("device.ks", "pins",
             "in sink: pcm 30 16-32 32000-384000 | in sink: pcm 30 16-32 32000-384000 | "
             "in sink: pcm 30 16-32 32000-384000 | in sink: pcm 30 16-32 32000-384000");
  std::optional<host::AsioDriver> driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  LONG inputs = -1;
  LONG outputs = -1;
  ASSERT_EQ((*driver)->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(outputs, 64);
  const std::array<std::pair<LONG, LONG>, 4> channelGroups{{{0, 0}, {30, 1}, {60, 2}, {63, 2}}};
  for (const auto& [channel, group] : channelGroups) {
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = ASIOFalse;
    ASSERT_EQ((*driver)->getChannelInfo(&info), ASE_OK) << channel;
    EXPECT_EQ(info.channelGroup, group) << channel;
  }
  ASIOChannelInfo beyond{};
  beyond.channel = 64;
  beyond.isInput = ASIOFalse;
  EXPECT_EQ((*driver)->getChannelInfo(&beyond), ASE_InvalidParameter);
}

}  // namespace
}  // namespace zelvo::test
