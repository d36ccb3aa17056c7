#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/media/sigma_delta.h"
#include "tools/media/signals.h"

namespace zelvo::media {
namespace {

constexpr uint32_t kDecimatedRate = 44100;

// Back to PCM at 44100 Hz: three cascaded moving averages over one output period of bits, sampled once
// per period. Its gain at 1 kHz is 0.9975; its zeros fall on the multiples of 44100 Hz where the
// modulator's shaped noise would otherwise fold into the audio band.
std::vector<double> decimate(const DsdStream& stream, size_t channel) {
  const size_t factor = stream.rate / kDecimatedRate;
  std::vector<double> signal(static_cast<size_t>(stream.bitsPerChannel));
  for (size_t n = 0; n < signal.size(); ++n) signal[n] = stream.bit(channel, n) ? 1.0 : -1.0;
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<double> averaged(signal.size());
    double sum = 0;
    for (size_t n = 0; n < signal.size(); ++n) {
      sum += signal[n] - (n >= factor ? signal[n - factor] : 0.0);
      averaged[n] = sum / factor;
    }
    signal = std::move(averaged);
  }
  std::vector<double> out;
  for (size_t n = factor - 1; n < signal.size(); n += factor) out.push_back(signal[n]);
  return out;
}

struct ToneFit {
  double frequency;
  double amplitude;
  double residualRms;  // what the fitted sine leaves over
};

// Frequency from the first and last rising zero crossings, then a least-squares sine and offset fit.
ToneFit fitTone(const std::vector<double>& x, double rate) {
  std::vector<double> crossings;
  for (size_t n = 1; n < x.size(); ++n) {
    if (x[n - 1] < 0 && x[n] >= 0) crossings.push_back(n - 1 + x[n - 1] / (x[n - 1] - x[n]));
  }
  if (crossings.size() < 2) return {0, 0, 1};
  const double frequency = (crossings.size() - 1) * rate / (crossings.back() - crossings.front());

  double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0;
  const double n = static_cast<double>(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    const double s = std::sin(2 * std::numbers::pi * frequency * k / rate);
    const double c = std::cos(2 * std::numbers::pi * frequency * k / rate);
    ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c;
    xs += x[k] * s, xc += x[k] * c, x1 += x[k];
  }
  // Solve the 3x3 normal equations [ss sc s1; sc cc c1; s1 c1 n] [a b d] = [xs xc x1] by Cramer's rule.
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(ss, sc, s1, sc, cc, c1, s1, c1, n);
  const double a = det3(xs, sc, s1, xc, cc, c1, x1, c1, n) / det;
  const double b = det3(ss, xs, s1, sc, xc, c1, s1, x1, n) / det;
  const double d = det3(ss, sc, xs, sc, cc, xc, s1, c1, x1) / det;
  double residual = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    const double fit = a * std::sin(2 * std::numbers::pi * frequency * k / rate) +
                       b * std::cos(2 * std::numbers::pi * frequency * k / rate) + d;
    residual += (x[k] - fit) * (x[k] - fit);
  }
  return {frequency, std::hypot(a, b), std::sqrt(residual / n)};
}

struct ToneCase {
  const char* name;
  uint32_t dsdRate;
  uint32_t inputRate;  // the rate the tone is generated at before modulation
  double amplitude;
  double seconds;
};

const ToneCase kToneCases[] = {
    {"Dsd64HalfScale", 2822400, 2822400, 0.5, 0.2},
    {"Dsd64QuarterScale", 2822400, 2822400, 0.25, 0.2},
    {"Dsd64HalfScaleOneSecond", 2822400, 2822400, 0.5, 1.0},
    {"Dsd64From44100", 2822400, 44100, 0.5, 0.2},
    {"Dsd128HalfScale", 5644800, 5644800, 0.5, 0.1},
    {"Dsd256From352800", 11289600, 352800, 0.5, 0.05},
};

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << c.name;
}

class ModulatedTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ModulatedTone, ComesBackAfterLowPassFiltering) {
  const ToneCase& c = GetParam();
  const auto frames = static_cast<uint64_t>(c.inputRate * c.seconds);
  const std::vector<double> tone = makeSineSamples(c.inputRate, frames, 1000, c.amplitude).value();
  const Result<DsdStream> dsd = modulateToDsd({tone, tone}, c.inputRate, c.dsdRate, DsdBitOrder::lsbFirst);
  ASSERT_TRUE(dsd) << dsd.error();
  ASSERT_EQ(dsd.value().bitsPerChannel, frames * (c.dsdRate / c.inputRate));

  for (size_t channel = 0; channel < 2; ++channel) {
    std::vector<double> pcm = decimate(dsd.value(), channel);
    pcm.erase(pcm.begin(), pcm.begin() + 8);  // the filters' start-up
    const ToneFit fit = fitTone(pcm, kDecimatedRate);
    EXPECT_NEAR(fit.frequency, 1000, 1);
    EXPECT_NEAR(fit.amplitude, c.amplitude * 0.9975, c.amplitude * 0.02);
    // The noise left in the audio band is far below the tone (more than 70 dB below it here).
    EXPECT_LT(fit.residualRms, 5e-4) << "amplitude " << fit.amplitude;
  }
}

INSTANTIATE_TEST_SUITE_P(Tones, ModulatedTone, ::testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SigmaDelta, SilenceHasAsManyOnesAsZeros) {
  const std::vector<double> silence(2822400 / 100, 0.0);
  const DsdStream dsd = modulateToDsd({silence}, 2822400, 2822400, DsdBitOrder::msbFirst).value();
  uint64_t ones = 0;
  for (uint64_t n = 0; n < dsd.bitsPerChannel; ++n) ones += dsd.bit(0, n);
  EXPECT_NEAR(static_cast<double>(ones), dsd.bitsPerChannel / 2.0, 2);
}

TEST(SigmaDelta, RefusesInputItCannotModulate) {
  const std::vector<double> tone(480, 0.1);
  EXPECT_NE(modulateToDsd({tone}, 48000, 2822400, DsdBitOrder::msbFirst).error().find("whole multiple"),
            std::string::npos);
  EXPECT_NE(modulateToDsd({tone, std::vector<double>(479)}, 44100, 2822400, DsdBitOrder::msbFirst)
                .error()
                .find("differ in length"),
            std::string::npos);
  EXPECT_NE(modulateToDsd({tone}, 44100, 3528000, DsdBitOrder::msbFirst).error().find("not a DSD rate"),
            std::string::npos);
  EXPECT_FALSE(modulateToDsd({}, 44100, 2822400, DsdBitOrder::msbFirst));
}

}  // namespace
}  // namespace zelvo::media
