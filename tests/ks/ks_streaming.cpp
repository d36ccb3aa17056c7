// The 32-bit driver's streaming fixture.
#include "tests/ks/ks_streaming.h"

#include "tools/media/signals.h"

namespace zelvo::test {

void KsStreamingTest::openKsDriver(ASIOSampleRate rate, DWORD bits) {
  createSettingsKey();
  setSetting("BitsPerSample", bits);
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the callbacks and copies take many times longer: the device clock runs
  // slower, so what is checked stays the data, not the rig's speed.
  setProfile("device.ks", "time_scale", "0.2");
#endif
  openDriver(rate);
}

media::PcmAudio testPattern(UINT rate, std::uint16_t channels, std::uint16_t bits, std::size_t frames) {
  const media::PcmFormat format{rate, channels, static_cast<std::uint16_t>(bits / 8), bits, 0};
  auto pattern = media::makeTestPattern(format, frames);
  EXPECT_TRUE(pattern.ok());
  return pattern.ok() ? std::move(pattern).value() : media::PcmAudio{};
}

}  // namespace zelvo::test
