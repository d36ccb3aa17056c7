// The 32-bit driver's streaming fixture.
#include "tests/ks/ks_streaming.h"

#include <string>

#include "tools/media/signals.h"

namespace zelvo::test {

void KsStreamingTest::openKsDriver(ASIOSampleRate rate, DWORD bits) {
  createSettingsKey();
  setSetting("BitsPerSample", bits);
  setProfile("device.ks", "time_scale", std::to_string(ksTimeScale).c_str());
  openDriver(rate);
}

media::PcmAudio testPattern(UINT rate, std::uint16_t channels, std::uint16_t bits, std::size_t frames) {
  const media::PcmFormat format{rate, channels, static_cast<std::uint16_t>(bits / 8), bits, 0};
  auto pattern = media::makeTestPattern(format, frames);
  EXPECT_TRUE(pattern.ok());
  return pattern.ok() ? std::move(pattern).value() : media::PcmAudio{};
}

}  // namespace zelvo::test
