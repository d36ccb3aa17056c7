// The quick subset of the playback table: each bit depth once, at the lowest, a 44.1 kHz-family and
// the highest rate.
#include "tests/ks/ks_pcm_playback.h"

namespace zelvo::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Quick, KsPcmPlaybackTest,
                         ::testing::Values(KsPcmCase{32000, 16}, KsPcmCase{44100, 24}, KsPcmCase{384000, 32}),
                         ksPcmCaseName);

}  // namespace
}  // namespace zelvo::test
