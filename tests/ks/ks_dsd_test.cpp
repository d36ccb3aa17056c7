// DSD through the pins. Native DSD: the pin runs at the carrier rate with 32-bit samples, the DSD-mode
// command goes out at createBuffers and all four leaving commands at disposeBuffers, the stream
// starts with 0x69 idle bytes (primed packets, and packets of silent halves early on) and then carries
// the host's bits unchanged. DoP: recognised at 176400 and 352800 Hz in 24- and 32-bit samples, not
// at 88200; the DoP-on command once, DoP off at stop, the block's fields following the halves.
#include <iterator>

#include "tests/ks/ks_streaming.h"
#include "tests/support/dop_samples.h"
#include "tests/support/dsd_host_bytes.h"
#include "tests/support/dsd_played.h"

namespace zelvo::test {
namespace {

constexpr const char* leavingDsdModes[] = {"f5 21 32 08", "f6 21 33 08", "f7 21 34 08", "f7 21 36 08"};

std::vector<std::string> reportsAfter(std::size_t skip) {
  std::vector<std::string> reports = deviceLogLinesStartingWith("hid-report device.hid 00 ");
  std::vector<std::string> commands;
  for (std::size_t k = skip; k < reports.size(); ++k)
    commands.push_back(reports[k].substr(std::string("hid-report device.hid 00 ").size(), 11));
  return commands;
}

struct DsdCase {
  const char* name;
  UINT hostRate;
  UINT carrierRate;
  const char* enabling;  // bytes 1 to 4 of the vendor command, as the device record writes them
};

class KsNativeDsdTest : public KsStreamingTest, public ::testing::WithParamInterface<DsdCase> {};

constexpr std::size_t silentSwitches = 9;  // the host leaves its halves zero this long
constexpr std::size_t switches = 16;
constexpr std::size_t idleFillSwitches = 7;

TEST_P(KsNativeDsdTest, PlaysTheHostsBitsInTheDevicesDsdMode) {
  const DsdCase& c = GetParam();
  openKsDriver(c.hostRate, 24);  // the bit depth becomes 32 at a native DSD rate
  if (HasFatalFailure()) return;
  const LONG bufferSize = static_cast<LONG>(c.carrierRate / 100 * 32);  // 10 ms of carrier samples
  const std::size_t bytesPerHalf = bufferSize / 8;
  const DsdHostBytes hostBytes{silentSwitches, bytesPerHalf};
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) { hostBytes.write(n, half, entries); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  EXPECT_EQ(reportsAfter(0), (std::vector<std::string>{std::string(c.enabling) + " 2e"}));
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();

  EXPECT_EQ(reportsAfter(1),
            std::vector<std::string>(std::begin(leavingDsdModes), std::end(leavingDsdModes)));
  EXPECT_EQ(deviceLogLinesStartingWith("mode"),
            (std::vector<std::string>{std::string("mode ") + c.name, "mode pcm"}));
  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->format, (zw::sim::record::StreamFormat{c.carrierRate, 2, 32, 32, 0x3,
                                                           static_cast<std::uint32_t>(bufferSize / 32)}));
  // Half n plays at period n + 2. The primed periods and the silent halves queued while fewer than
  // seven switches had happened are 0x69; later silent halves stay zero.
  expectDsdPlayed(*stream, bytesPerHalf, silentSwitches + primedPeriods + 2,
                  [&](unsigned channel, std::size_t period, std::size_t index) -> std::uint8_t {
                    if (period < primedPeriods + idleFillSwitches - 1) return 0x69;
                    return hostBytes.at(channel, period - primedPeriods, index);
                  });
}

INSTANTIATE_TEST_SUITE_P(Rates, KsNativeDsdTest,
                         ::testing::Values(DsdCase{"dsd64", 2822400, 88200, "f5 21 32"},
                                           DsdCase{"dsd128", 5644800, 176400, "f6 21 33"},
                                           DsdCase{"dsd256", 11289600, 352800, "f7 21 34"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DopCase {
  const char* name;
  UINT rate;
  std::uint16_t bits;
  bool recognised;
  DWORD dsd128;  // what the block shows while DoP plays
};

class KsDopTest : public KsStreamingTest, public ::testing::WithParamInterface<DopCase> {};

constexpr std::size_t dopSwitches = 16;

TEST_P(KsDopTest, IsRecognisedAtItsRatesAndPlayedUnchanged) {
  const DopCase& c = GetParam();
  openKsDriver(c.rate, c.bits);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  host.block = &*block;
  const LONG bufferSize = static_cast<LONG>(c.rate / 100);
  media::PcmAudio written = testPattern(c.rate, 2, c.bits, (dopSwitches + 4) * bufferSize);
  writeDopSamples(written, bufferSize,
                  [](std::uint64_t frame) -> std::uint8_t { return frame % 2 == 0 ? 0x05 : 0xFA; });
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t n, LONG half) { writeBlock(written, n, half, entries, bufferSize); };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(dopSwitches));
  ASSERT_EQ(asio()->stop(), ASE_OK);

  // At switch n the block shows the verdict on the half written at switch n - 1.
  const std::vector<SwitchRecord> seen = host.switches();
  for (std::size_t n = 1; n < dopSwitches; ++n) {
    const bool dop = c.recognised && dopBlock(n - 1);
    EXPECT_EQ(seen[n].dsdFields[0], dop ? 1u : 0u) << n;
    EXPECT_EQ(seen[n].dsdFields[1], dop ? c.dsd128 : 0u) << n;
  }
  std::vector<std::string> expected(std::begin(leavingDsdModes), std::end(leavingDsdModes));
  if (c.recognised) expected.insert(expected.end(), {"f8 21 35 01", "f8 21 35 00"});
  EXPECT_EQ(reportsAfter(0), expected) << "PCM mode at createBuffers, DoP on once per stream, off at stop";
  closeDriver();
  EXPECT_EQ(deviceLogLinesStartingWith("dop"),
            c.recognised ? (std::vector<std::string>{"dop on", "dop off"}) : std::vector<std::string>{});

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  expectStreamPlayedAsWritten(*stream, written, bufferSize, dopSwitches - 4, primedPeriods);
}

INSTANTIATE_TEST_SUITE_P(Rates, KsDopTest,
                         ::testing::Values(DopCase{"At176400In24", 176400, 24, true, 0},
                                           DopCase{"At352800In24", 352800, 24, true, 1},
                                           DopCase{"At176400In32", 176400, 32, true, 0},
                                           DopCase{"At352800In32", 352800, 32, true, 1},
                                           DopCase{"NotAt88200In24", 88200, 24, false, 0},
                                           DopCase{"NotAt88200In32", 88200, 32, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that disposes of running buffers without stop still leaves the device out of DoP, and its
// next stream sends DoP on again.
TEST_F(KsStreamingTest, DisposeWithoutStopEndsDop) {
  constexpr UINT rate = 176400;
  constexpr LONG bufferSize = 1764;
  openKsDriver(rate, 24);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t, LONG half) {
    for (const ASIOBufferInfo& entry : entries) {
      auto* samples = static_cast<std::uint8_t*>(entry.buffers[half]);
      for (LONG k = 0; k < bufferSize; ++k) samples[k * 3 + 2] = k % 2 == 0 ? 0x05 : 0xFA;
    }
  };
  for (int session = 0; session < 2; ++session) {
    ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
    ASSERT_EQ(asio()->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(host.switches().size() + 4));
    ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  }
  EXPECT_EQ(deviceLogLinesStartingWith("dop"),
            (std::vector<std::string>{"dop on", "dop off", "dop on", "dop off"}));
}

}  // namespace
}  // namespace zelvo::test
