// A streaming thread held up at the ring's wrap finds two completions waiting, packet 7's and
// packet 0's; the wait reports the lower index first, but the periods are taken in ring order: the
// host sees the halves alternate and the device plays every block once, in order. The hold is the
// host's answer to a reset request that comes after switch 6 has queued its packet: the thread waits
// longer than two periods, so both completions are pending when it comes back (the next packet is
// late then, a glitch the record shows and the comparison leaves out).
#include <thread>

#include "driver/core/shared_status_block.h"
#include "tests/ks/ks_streaming.h"

namespace zelvo::test {
namespace {

constexpr UINT rate = 48000;
constexpr LONG bufferSize = 480;  // 10 ms
constexpr std::size_t heldSwitch = 6;
// Three periods of the pins' clock.
constexpr auto hold = std::chrono::duration<double>(3.0 * bufferSize / rate / ksTimeScale);
constexpr std::size_t switches = 16;

struct RingCase {
  const char* name;
  const char* pins;  // the device's pin factories
  std::uint16_t channels;
};

constexpr const char* oneRenderPin =
    "in sink: pcm 2 16-32 32000-384000 | out source: pcm 2 16-32 32000-384000";
constexpr const char* twoRenderPins =
    "in sink: pcm 2 16-32 32000-384000 | in sink: pcm 2 16-32 32000-384000 | out source: pcm 2 16-32 "
    "32000-384000";

class KsRingOrderTest : public KsStreamingTest, public ::testing::WithParamInterface<RingCase> {};

// What the stream played without its glitch periods, as a record without glitches.
void expectBlocksInOrder(const zw::sim::record::StreamRecord& stream, const media::PcmAudio& written,
                         std::uint16_t firstChannel) {
  const auto played = zw::sim::record::loadPlayed(stream);
  ASSERT_TRUE(played.ok());
  media::PcmAudio kept{
      played.value().format,
      zw::sim::record::withoutGlitches(stream, played.value().frames, played.value().format.blockAlign())};
  zw::sim::record::StreamRecord whole = stream;
  whole.glitches.clear();
  for (std::uint16_t channel = 0; channel < kept.format.channels; ++channel)
    expectPlayedAsWritten(kept, channel, written, static_cast<std::uint16_t>(firstChannel + channel),
                          bufferSize, whole, switches - 4, primedPeriods);
}

TEST_P(KsRingOrderTest, LateWakeAtTheWrapKeepsRingOrder) {
  setProfile("device.ks", "pins", GetParam().pins);
  openKsDriver(rate, 16);
  if (HasFatalFailure()) return;
  StatusBlockView block;
  ASSERT_TRUE(block.open());
  const std::uint16_t channels = GetParam().channels;
  const media::PcmAudio pattern = testPattern(rate, channels, 16, (switches + 8) * bufferSize);
  std::vector<ASIOBufferInfo> entries = channels == 2 ? outputEntries({0, 1}) : outputEntries({0, 1, 2, 3});
  host.onSwitch = [&](std::size_t n, LONG half) {
    writeBlock(pattern, n, half, entries, bufferSize);
    // Read by the streaming thread once this switch has queued its packet.
    if (n == heldSwitch) std::atomic_ref<DWORD>(block->resetRequest).store(1);
  };
  host.onMessage = [](LONG selector) {
    if (selector == kAsioResetRequest) std::this_thread::sleep_for(hold);
  };
  ASSERT_EQ(createBuffers(entries, bufferSize), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(switches));
  closeDriver();
  EXPECT_EQ(host.messageCount(kAsioResetRequest), 1u);

  const std::vector<SwitchRecord> seen = host.switches();
  for (std::size_t n = 0; n < seen.size(); ++n) {
    EXPECT_EQ(seen[n].half, static_cast<LONG>(n % 2)) << "switch " << n;
    EXPECT_EQ(seen[n].samplePosition, n * bufferSize) << "switch " << n;
  }
  const std::vector<zw::sim::record::StreamRecord> streams = zw::sim::record::recordedStreams();
  ASSERT_EQ(streams.size(), channels / 2u);
  bool glitched = false;
  for (std::size_t pin = 0; pin < streams.size(); ++pin) {
    expectBlocksInOrder(streams[pin], pattern, static_cast<std::uint16_t>(2 * pin));
    glitched = glitched || !streams[pin].glitches.empty();
  }
  EXPECT_TRUE(glitched) << "the hold did not make the thread late: the wrap was not tested";
}

INSTANTIATE_TEST_SUITE_P(Pins, KsRingOrderTest,
                         ::testing::Values(RingCase{"OnePin", oneRenderPin, 2},
                                           RingCase{"TwoPins", twoRenderPins, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
