// The whole playback table: every rate of the table in every sample form.
#include "tests/driver/pcm_playback.h"

#include "driver/wasapi/backend_records.h"

namespace zelvo::test {
namespace {

std::vector<PcmCase> allCases() {
  std::vector<PcmCase> cases;
  for (const UINT rate : SampleRateTable)
    for (const PcmForm& form : pcmForms) cases.push_back({rate, form});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Full, PcmPlaybackTest, ::testing::ValuesIn(allCases()), pcmCaseName);

}  // namespace
}  // namespace zelvo::test
