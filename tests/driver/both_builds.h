// The tests built for both drivers: what they know of the build under test, and their fixture.
// The same sources run against the WASAPI driver (driver_core_tests) and the kernel-streaming driver
// (ks_driver_core_tests), on the same default machine.
#pragma once

#include <string>
#include <vector>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {

// 1 in the kernel-streaming driver's tests, 0 in the WASAPI driver's.
inline constexpr bool kernelStreamingBuild = ZELVO_KS_BUILD != 0;
// The highest rate of the build's table.
inline constexpr UINT highestTableRate = kernelStreamingBuild ? 384000 : 768000;
// Silent periods the device plays before the host's first half (the primed ones).
inline constexpr std::uint64_t silentPeriodsBeforeTheHost = kernelStreamingBuild ? 2 : 3;

// A class ID of another driver build.
inline constexpr CLSID otherBuildClsid = {
    0x0DDBA11, 0x5EED, 0x4000, {0x80, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};

bool blockOwnedBy(const SharedStatusBlock& block, REFCLSID clsid);

// The device's mode changes so far ("mode dsd64", "mode pcm", ...).
std::vector<std::string> deviceModeChanges();

class BothBuildsTest : public StreamingTest {
 protected:
  void SetUp() override;
  // getBufferSize's answer (all 0 when it fails).
  struct BufferSizes {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG preferred = 0;
    LONG granularity = 0;
  };
  BufferSizes bufferSizes() const;
  LONG preferredBufferSize() const { return bufferSizes().preferred; }
  // The driver opened at rate, buffers for outputs 0 and 1 of the preferred size, started, and two
  // switches seen.
  void startStreaming(ASIOSampleRate rate, std::vector<ASIOBufferInfo>& entries);
  std::size_t resetRequests() const { return host.messageCount(kAsioResetRequest); }
  // startStreaming at 48000 Hz and closeDriver: what lives as long as the process exists afterwards,
  // so the layer's holdings can be compared from here on.
  void playOneSession();
};

}  // namespace zelvo::test
