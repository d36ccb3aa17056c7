// What the simulated endpoint played, kept in the machine (docs/machine.md, "The device record"):
// one WAV file per stream in the stream's exact container format, devices/stream-N.wav, the raw DSD
// bits of each channel while the device is in a native DSD mode, devices/stream-N.chK.dsd, and the
// stream's lines in the "device" log.
//
// Threads: the stream's control calls (open, start, stop, reset, close) come from the client's
// threads, serialised by the stream; played() and glitch() run on the device clock's thread while
// the stream runs, never at the same time as start or close. framesPlayed is read by both.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/devices/hid_firmware.h"
#include "tools/media/wav.h"

namespace zw::sim::endpoint {

class Recorder {
 public:
  // Claims the machine's next stream number, creates its WAV file and logs stream-open. Null when
  // the machine's folder or the file cannot be made.
  static std::unique_ptr<Recorder> open(const zelvo::media::PcmFormat& format, bool extensibleHeader,
                                        std::uint32_t periodFrames);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Finalizes the files and logs stream-close.
  ~Recorder();

  unsigned id() const { return id_; }
  std::uint64_t framesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }

  // A start in the device's current mode: a native DSD mode with 32-bit samples also records the
  // DSD bits of every channel from now on.
  void started(const zw::sim::hid::DeviceState& device);
  void stopped();
  void reset();
  void unplugged();
  void stalled();
  // A buffer-error fault refused the client's GetBuffer (count: the stream's refusals so far).
  void bufferError(std::uint64_t count);

  // One period the device played: interleaved frames of the stream's format. Allocates nothing.
  void played(std::span<const std::uint8_t> period);
  // The device played silence for the period at framesPlayed because the client was late.
  void glitch(std::uint64_t count);

 private:
  Recorder(unsigned id, zelvo::media::WavWriter wav, std::uint32_t periodFrames);
  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  bool openDsdFiles();

  const unsigned id_;
  zelvo::media::WavWriter wav;
  bool recording = true;                   // false once the WAV file could not take more
  std::vector<std::ofstream> dsdChannels;  // empty until the first start in a native DSD mode
  bool dsdActive = false;                  // the last start was in a native DSD mode
  std::vector<std::uint8_t> dsdScratch;    // one channel of one period
  std::atomic<std::uint64_t> framesPlayed_{0};
  std::uint64_t glitches = 0;
};

// True once an unplug fault has removed the package's device from the machine.
bool deviceUnplugged();

}  // namespace zw::sim::endpoint
