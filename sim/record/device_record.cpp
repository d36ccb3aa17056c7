// Parsing the stream lines of the device record.
#include "sim/record/device_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "tools/media/wav.h"
#include "zwsim/machine.h"

namespace zw::sim::record {
namespace {

constexpr std::array<std::string_view, 9> streamEvents{"start",  "stop",         "reset",
                                                       "glitch", "stall",        "buffer-error",
                                                       "unplug", "stream-close", "ks-state"};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

template <typename T>
bool number(std::string_view text, T& value) {
  int base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size();
}

bool parseOpen(const std::vector<std::string>& fields, StreamRecord& stream) {
  StreamFormat& f = stream.format;
  return fields.size() == 8 && number(fields[1], stream.id) && number(fields[2], f.rate) &&
         number(fields[3], f.channels) && number(fields[4], f.containerBits) &&
         number(fields[5], f.validBits) && number(fields[6], f.channelMask) &&
         number(fields[7], f.periodFrames);
}

StreamRecord* streamOf(std::vector<StreamRecord>& streams, const std::string& idText) {
  unsigned id = 0;
  if (!number(idText, id)) return nullptr;
  for (auto it = streams.rbegin(); it != streams.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

void addEvent(StreamRecord& stream, const std::vector<std::string>& fields) {
  std::string event = fields[0];
  for (std::size_t i = 2; i < fields.size(); ++i) event += ' ' + fields[i];
  stream.events.push_back(event);
  if (fields[0] == "glitch" && fields.size() == 4) {
    Glitch glitch{};
    if (number(fields[2], glitch.number) && number(fields[3], glitch.frame))
      stream.glitches.push_back(glitch);
  }
  if (fields[0] == "stream-close" && fields.size() == 5) {
    stream.closed = number(fields[2], stream.framesPlayed);
    stream.wav = zw::machine::root() / fields[4];
  }
}

}  // namespace

std::vector<StreamRecord> recordedStreams() {
  std::vector<StreamRecord> streams;
  std::ifstream log(zw::machine::logPath("device"));
  for (std::string line; std::getline(log, line);) {
    const std::vector<std::string> fields = words(line);
    if (fields.size() < 2) continue;
    if (fields[0] == "stream-open") {
      StreamRecord stream;
      if (!parseOpen(fields, stream)) continue;
      stream.wav = zw::machine::root() / ("devices/stream-" + std::to_string(stream.id) + ".wav");
      streams.push_back(std::move(stream));
      continue;
    }
    if (std::find(streamEvents.begin(), streamEvents.end(), fields[0]) == streamEvents.end()) continue;
    if (StreamRecord* stream = streamOf(streams, fields[1])) addEvent(*stream, fields);
  }
  return streams;
}

zelvo::media::Result<zelvo::media::PcmAudio> loadPlayed(const StreamRecord& stream) {
  return zelvo::media::readWavFile(stream.wav);
}

std::vector<std::uint8_t> withoutGlitches(const StreamRecord& stream, const std::vector<std::uint8_t>& played,
                                          std::size_t bytesPerFrame) {
  std::vector<std::uint8_t> kept;
  kept.reserve(played.size());
  const std::size_t periodBytes = std::size_t{stream.format.periodFrames} * bytesPerFrame;
  std::size_t from = 0;
  for (const Glitch& glitch : stream.glitches) {
    const std::size_t at = std::min<std::size_t>(glitch.frame * bytesPerFrame, played.size());
    if (at < from) continue;
    kept.insert(kept.end(), played.begin() + from, played.begin() + at);
    from = std::min(at + periodBytes, played.size());
  }
  kept.insert(kept.end(), played.begin() + from, played.end());
  return kept;
}

zelvo::media::Result<std::vector<std::uint8_t>> loadDsdChannel(const StreamRecord& stream, unsigned channel) {
  std::filesystem::path path = stream.wav;
  path.replace_extension(".ch" + std::to_string(channel) + ".dsd");
  std::ifstream in(path, std::ios::binary);
  if (!in) return zelvo::media::Error{"DSD: cannot open " + path.string()};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zw::sim::record
