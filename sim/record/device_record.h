// Reading what the simulated endpoint played, for tests and tools: the stream lines of the machine's
// device record (docs/machine.md, "The device record") and the files each stream left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/media/pcm.h"
#include "tools/media/result.h"

namespace zw::sim::record {

// The stream-open line: the stream's format and its buffer size in frames.
struct StreamFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t containerBits = 0;
  std::uint16_t validBits = 0;
  std::uint32_t channelMask = 0;
  std::uint32_t periodFrames = 0;
  bool operator==(const StreamFormat&) const = default;
};

struct Glitch {
  std::uint64_t number;  // 1 for the stream's first glitch
  std::uint64_t frame;   // the stream frame where the device played silence
};

struct StreamRecord {
  unsigned id = 0;
  StreamFormat format;
  // The stream's later lines in order without the stream number: "start pcm off", "stop 1024",
  // "reset", "glitch 1 512", "stall 2048", "buffer-error 1 1024", "unplug 2048",
  // "stream-close 4096 1 devices/stream-1.wav", and a KS pin's state changes, "ks-state stop acquire".
  std::vector<std::string> events;
  std::vector<Glitch> glitches;
  bool closed = false;             // a stream-close line was seen
  std::uint64_t framesPlayed = 0;  // from stream-close
  std::filesystem::path wav;       // the recording on the host
};

// Every stream of the machine's device record, in the order they were opened.
std::vector<StreamRecord> recordedStreams();

// The frames the device played (the stream must be closed for the file to be complete).
zelvo::media::Result<zelvo::media::PcmAudio> loadPlayed(const StreamRecord& stream);

// The played frames (or one channel's DSD bits, with bytesPerFrame 4) without the silent periods of
// the stream's glitches: what the client released, in order, when every glitch was the rig's
// scheduling and not the client's data.
std::vector<std::uint8_t> withoutGlitches(const StreamRecord& stream, const std::vector<std::uint8_t>& played,
                                          std::size_t bytesPerFrame);

// The DSD bits channel received while the device was in a native DSD mode, in the order played.
zelvo::media::Result<std::vector<std::uint8_t>> loadDsdChannel(const StreamRecord& stream, unsigned channel);

}  // namespace zw::sim::record
