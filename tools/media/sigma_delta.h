// Turns PCM (double samples, full scale +-1.0) into one-bit DSD with a second-order sigma-delta
// modulator. Its noise rises as the square of frequency, which leaves the audio band clean at DSD64
// and above; inputs up to about -6 dBFS keep it well inside its stable range.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/media/dsd.h"
#include "tools/media/result.h"

namespace zelvo::media {

class SigmaDeltaModulator {
 public:
  // The output bit for the next input sample at the DSD rate (true stands for +1, false for -1).
  bool next(double input);

 private:
  double integrator1_ = 0;  // integrates input minus output
  double integrator2_ = 0;  // integrates the first integrator minus output; its sign is the output
};

// Modulates each channel (samples at pcmRate) to a DSD stream at dsdRate. The rate must be a whole
// multiple of pcmRate; samples between input samples are interpolated linearly. Inputs beyond +-1.0 are
// clipped.
Result<DsdStream> modulateToDsd(const std::vector<std::vector<double>>& channels, uint32_t pcmRate,
                                uint32_t dsdRate, DsdBitOrder order);

}  // namespace zelvo::media
