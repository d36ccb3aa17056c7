// Bit-exact PCM playback through the driver: one case per rate of the table and sample form the
// endpoint accepts. The quick subset runs in the default suite, the whole table under the label full.
#pragma once

#include <array>
#include <string>

#include "tests/driver/streaming_host.h"

namespace zelvo::test {

struct PcmForm {
  const char* name;  // the endpoint's sample form, as the profile writes it
  std::uint16_t containerBytes;
  std::uint16_t validBits;
};

inline constexpr std::array<PcmForm, 4> pcmForms{
    {{"16", 2, 16}, {"24", 3, 24}, {"24in32", 4, 24}, {"32", 4, 32}}};

struct PcmCase {
  UINT rate;
  PcmForm form;
};

std::string pcmCaseName(const ::testing::TestParamInfo<PcmCase>& info);

class PcmPlaybackTest : public StreamingTest, public ::testing::WithParamInterface<PcmCase> {};

}  // namespace zelvo::test
