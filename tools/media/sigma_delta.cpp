#include "tools/media/sigma_delta.h"

#include <algorithm>
#include <string>

#include "tools/media/bytes.h"

namespace zelvo::media {
namespace {

// Integrator limits far outside the range a stable modulator visits; they only bound the state when
// the input overloads it, so that it recovers instead of running away.
constexpr double kIntegrator1Limit = 4;
constexpr double kIntegrator2Limit = 8;

}  // namespace

bool SigmaDeltaModulator::next(double input) {
  const double x = std::clamp(input, -1.0, 1.0);
  const bool high = integrator2_ >= 0;
  const double y = high ? 1.0 : -1.0;
  // Delaying integrators with gains of one half: the noise transfer is (1 - z^-1)^2, the signal
  // passes delayed by two samples.
  integrator2_ = std::clamp(integrator2_ + 0.5 * (integrator1_ - y), -kIntegrator2Limit, kIntegrator2Limit);
  integrator1_ = std::clamp(integrator1_ + 0.5 * (x - y), -kIntegrator1Limit, kIntegrator1Limit);
  return high;
}

Result<DsdStream> modulateToDsd(const std::vector<std::vector<double>>& channels, uint32_t pcmRate,
                                uint32_t dsdRate, DsdBitOrder order) {
  return guarded("DSD modulator", [&]() -> Result<DsdStream> {
    if (channels.empty()) return Error{"DSD modulator: no channels"};
    if (pcmRate == 0 || dsdRate % pcmRate != 0) {
      return Error{"DSD modulator: " + std::to_string(dsdRate) + " Hz is not a whole multiple of " +
                   std::to_string(pcmRate) + " Hz"};
    }
    const size_t frames = channels.front().size();
    for (const std::vector<double>& channel : channels) {
      if (channel.size() != frames) return Error{"DSD modulator: channels differ in length"};
    }
    const uint32_t factor = dsdRate / pcmRate;
    const std::optional<uint64_t> bits = checkedMultiply(frames, factor);
    if (!bits) return Error{"DSD modulator: stream too long"};
    Result<DsdStream> stream = makeDsdStream(dsdRate, order, channels.size(), *bits);
    if (!stream) return stream;

    for (size_t c = 0; c < channels.size(); ++c) {
      const std::vector<double>& in = channels[c];
      SigmaDeltaModulator modulator;
      uint64_t index = 0;
      for (size_t n = 0; n < frames; ++n) {
        const double next = n + 1 < frames ? in[n + 1] : in[n];
        for (uint32_t k = 0; k < factor; ++k) {
          const double x = in[n] + (next - in[n]) * k / factor;
          stream.value().setBit(c, index++, modulator.next(x));
        }
      }
    }
    return stream;
  });
}

}  // namespace zelvo::media
