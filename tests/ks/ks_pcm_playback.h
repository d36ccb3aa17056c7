// Bit-exact PCM through the pins: one case per rate of KsSampleRateTable and bit depth. The quick
// subset runs in the default suite, the whole table under the label full.
#pragma once

#include "tests/ks/ks_streaming.h"

namespace zelvo::test {

struct KsPcmCase {
  UINT rate;
  std::uint16_t bits;
};

std::string ksPcmCaseName(const ::testing::TestParamInfo<KsPcmCase>& info);

class KsPcmPlaybackTest : public KsStreamingTest, public ::testing::WithParamInterface<KsPcmCase> {};

}  // namespace zelvo::test
