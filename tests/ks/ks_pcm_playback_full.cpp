// The whole playback table: every rate of KsSampleRateTable at 16, 24 and 32 bits.
#include "driver/ks/backend_records.h"
#include "tests/ks/ks_pcm_playback.h"

namespace zelvo::test {
namespace {

std::vector<KsPcmCase> everyCase() {
  std::vector<KsPcmCase> cases;
  for (const UINT rate : KsSampleRateTable)
    for (const std::uint16_t bits : {16, 24, 32}) cases.push_back({rate, bits});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Full, KsPcmPlaybackTest, ::testing::ValuesIn(everyCase()), ksPcmCaseName);

}  // namespace
}  // namespace zelvo::test
