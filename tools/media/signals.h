// Test signals: sine tones and a bit-exact test pattern in any supported PCM format, and sine tones as
// double samples for the DSD modulator.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/media/pcm.h"
#include "tools/media/result.h"

namespace zelvo::media {

// `frames` frames of a sine tone at `frequency` Hz, the same on every channel, starting at phase 0;
// amplitude 1.0 is full scale. Frequency must lie in (0, rate / 2), amplitude in [0, 1].
Result<PcmAudio> makeSine(const PcmFormat& format, uint64_t frames, double frequency, double amplitude);
Result<std::vector<double>> makeSineSamples(uint32_t rate, uint64_t frames, double frequency,
                                            double amplitude);

// A pattern in which every sample differs from every other over testPatternPeriod(format) frames: the
// channel index in the low valid bits, above it the frame counter with its bits in reverse order. The
// reversal makes the most significant byte change from every frame to the next and the one after, so
// the pattern never passes for DoP data (whose marker byte repeats or alternates) at any rate.
Result<PcmAudio> makeTestPattern(const PcmFormat& format, uint64_t frames);
// The container bits the pattern holds at this frame and channel (as PcmAudio::rawSample returns them).
uint32_t testPatternSample(const PcmFormat& format, uint64_t frame, uint16_t channel);
// Frames after which the pattern repeats.
uint64_t testPatternPeriod(const PcmFormat& format);

}  // namespace zelvo::media
