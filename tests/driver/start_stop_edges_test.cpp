// Starts, stops and the host's callbacks across buffer sets, in both drivers: a refused start leaves
// nothing behind, a restart plays none of the audio written before the stop, and the callbacks of
// disposed buffers are never called again.
#include <atomic>
#include <cstring>

#include "tests/driver/both_builds.h"

namespace zelvo::test {
namespace {

using namespace std::chrono_literals;

DWORD blockState() {
  StatusBlockView block;
  return block.open() ? blockLoad(block->driverState) : 0;
}

TEST_F(BothBuildsTest, StartRefusedBeforeInitStartsNoLaterBuffers) {
  std::optional<host::AsioDriver> created = createDriver();
  ASSERT_TRUE(created);
  driver = std::move(created);
  EXPECT_EQ(asio()->start(), ASE_NotPresent);
  ASSERT_EQ(asio()->init(nullptr), ASIOTrue);
  ASSERT_EQ(asio()->setSampleRate(48000.0), ASE_OK);
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  EXPECT_EQ(blockState(), 3u) << "the buffers run without a start";
  EXPECT_FALSE(host.waitForSwitches(1, 200ms));
}

// Fills every byte of half `half` of every entry with `value`.
void fillHalf(const std::vector<ASIOBufferInfo>& entries, LONG half, std::size_t bytes, std::uint8_t value) {
  for (const ASIOBufferInfo& entry : entries) std::memset(entry.buffers[half], value, bytes);
}

// A host whose stop writes no silence: what it wrote last before the stop must not come back.
TEST_F(BothBuildsTest, RestartPlaysNoneOfTheHalvesWrittenBeforeTheStop) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  ASIOChannelInfo info{};
  info.channel = 0;
  ASSERT_EQ(asio()->getChannelInfo(&info), ASE_OK);
  const std::size_t width = info.type == ASIOSTInt16LSB ? 2 : info.type == ASIOSTInt24LSB ? 3 : 4;
  const LONG size = preferredBufferSize();
  const std::size_t bytes = static_cast<std::size_t>(size) * width;
  std::atomic<std::uint8_t> value = 0x11;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  host.onSwitch = [&](std::size_t, LONG half) { fillHalf(entries, half, bytes, value); };
  ASSERT_EQ(createBuffers(entries, size), ASE_OK);
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(4));
  ASSERT_EQ(asio()->stop(), ASE_OK);
  value = 0x22;
  ASSERT_EQ(asio()->start(), ASE_OK);
  ASSERT_TRUE(host.waitForSwitches(host.switches().size() + 4));
  closeDriver();
  host.onSwitch = nullptr;

  const auto stream = onlyStream();
  ASSERT_TRUE(stream);
  const auto played = zw::sim::record::loadPlayed(*stream);
  ASSERT_TRUE(played.ok());
  const media::PcmAudio& audio = played.value();
  std::uint64_t firstNew = 0;
  while (firstNew < audio.frameCount() && ((audio.rawSample(firstNew, 0) >> 8) & 0xFF) != 0x22) ++firstNew;
  ASSERT_LT(firstNew, audio.frameCount()) << "the restarted stream played nothing of the host";
  // Before the host's first new half: the silence of the restart, never the old halves.
  const std::uint64_t checked = 2 * static_cast<std::uint64_t>(size);
  ASSERT_GE(firstNew, checked);
  std::uint64_t old = 0;
  for (std::uint64_t frame = firstNew - checked; frame < firstNew; ++frame)
    for (std::uint16_t channel = 0; channel < 2; ++channel)
      if (audio.rawSample(frame, channel) != 0) ++old;
  EXPECT_EQ(old, 0u) << "samples of the halves written before the stop were played again";
}

TEST_F(BothBuildsTest, RateSetAfterDisposeBuffersCallsNoCallbackOfTheDisposedSet) {
  openDriver(48000.0);
  if (HasFatalFailure()) return;
  std::vector<ASIOBufferInfo> entries = outputEntries({0, 1});
  ASSERT_EQ(createBuffers(entries, preferredBufferSize()), ASE_OK);
  ASSERT_EQ(asio()->disposeBuffers(), ASE_OK);
  const std::size_t messages = host.messages().size();
  ASSERT_EQ(asio()->setSampleRate(44100.0), ASE_OK);
  EXPECT_TRUE(host.rateChanges().empty());
  EXPECT_EQ(host.messages().size(), messages);
}

}  // namespace
}  // namespace zelvo::test
