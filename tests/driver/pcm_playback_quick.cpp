// The quick subset of the playback table: every sample form once, the lowest, a 44.1 kHz-family and
// the highest rate.
#include "tests/driver/pcm_playback.h"

namespace zelvo::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Quick, PcmPlaybackTest,
                         ::testing::Values(PcmCase{32000, pcmForms[0]}, PcmCase{44100, pcmForms[1]},
                                           PcmCase{176400, pcmForms[2]}, PcmCase{768000, pcmForms[3]}),
                         pcmCaseName);

}  // namespace
}  // namespace zelvo::test
