// Recording a stream of the simulated endpoint into the machine.
#include "sim/devices/endpoint_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint {
namespace {

constexpr unsigned kMaxStreams = 100000;

std::filesystem::path recordDir() {
  return machine::root() / "devices";
}

std::string relativeName(unsigned id, const char* suffix) {
  return "devices/stream-" + std::to_string(id) + suffix;
}

// The first free stream number of the machine: its WAV file is created exclusively, so processes
// sharing the machine never record into the same file.
unsigned claimStreamNumber() {
  std::error_code ignored;  // a missing folder shows up as a failed create below
  std::filesystem::create_directories(recordDir(), ignored);
  for (unsigned id = 1; id < kMaxStreams; ++id) {
    switch (machine::createNewFile(machine::root() / relativeName(id, ".wav"))) {
      case machine::NewFile::created:
        return id;
      case machine::NewFile::exists:
        continue;
      case machine::NewFile::failed:
        return 0;
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<Recorder> Recorder::open(const zelvo::media::PcmFormat& format, bool extensibleHeader,
                                         std::uint32_t periodFrames) {
  const unsigned id = claimStreamNumber();
  if (id == 0) return nullptr;
  auto wav = zelvo::media::WavWriter::create(
      machine::root() / relativeName(id, ".wav"), format,
      extensibleHeader ? zelvo::media::WavHeader::extensible : zelvo::media::WavHeader::plainPcm);
  if (!wav) return nullptr;
  std::unique_ptr<Recorder> recorder(new Recorder(id, std::move(wav).value(), periodFrames));
  recorder->log("stream-open %u %u %u %u %u 0x%x %u", id, format.sampleRate, format.channels,
                format.containerBytes * 8u, format.validBits, format.channelMask, periodFrames);
  return recorder;
}

Recorder::Recorder(unsigned id, zelvo::media::WavWriter wav, std::uint32_t periodFrames)
    : id_(id),
      wav(std::move(wav)),
      dsdScratch(std::size_t{periodFrames} * this->wav.format().containerBytes) {}

Recorder::~Recorder() {
  // A failed finish leaves the sizes of the header unset; the close line still says what was played.
  if (const auto finished = wav.finalize(); !finished) recording = false;
  for (std::ofstream& channel : dsdChannels) channel.close();
  log("stream-close %u %llu %llu %s", id_, static_cast<unsigned long long>(framesPlayed()),
      static_cast<unsigned long long>(glitches), relativeName(id_, ".wav").c_str());
}

void Recorder::log(const char* format, ...) const {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  if (length > 0)
    machine::appendDeviceLog(std::string_view(line, std::min<std::size_t>(length, sizeof(line) - 1)));
}

bool Recorder::openDsdFiles() {
  const zelvo::media::PcmFormat& format = wav.format();
  for (unsigned channel = 0; channel < format.channels; ++channel) {
    dsdChannels.emplace_back(
        machine::root() / relativeName(id_, (".ch" + std::to_string(channel) + ".dsd").c_str()),
        std::ios::binary | std::ios::trunc);
    if (!dsdChannels.back()) {
      dsdChannels.clear();
      return false;
    }
  }
  return true;
}

void Recorder::started(const zw::sim::hid::DeviceState& device) {
  const bool nativeDsd = device.mode != zw::sim::hid::DeviceMode::pcm && wav.format().containerBytes == 4;
  if (nativeDsd && dsdChannels.empty() && !openDsdFiles()) log("record-error %u dsd", id_);
  dsdActive = nativeDsd && !dsdChannels.empty();
  log("start %u %s %s", id_, std::string(zw::sim::hid::modeName(device.mode)).c_str(),
      device.dop ? "on" : "off");
}

void Recorder::stopped() {
  log("stop %u %llu", id_, static_cast<unsigned long long>(framesPlayed()));
}

void Recorder::reset() {
  log("reset %u", id_);
}

void Recorder::unplugged() {
  std::error_code ignored;  // the marker only matters for later streams; this one is invalid already
  std::filesystem::create_directories(recordDir(), ignored);
  std::ofstream(recordDir() / "endpoint.unplugged").put('\n');
  log("unplug %u %llu", id_, static_cast<unsigned long long>(framesPlayed()));
}

void Recorder::stalled() {
  log("stall %u %llu", id_, static_cast<unsigned long long>(framesPlayed()));
}

void Recorder::bufferError(std::uint64_t count) {
  log("buffer-error %u %llu %llu", id_, static_cast<unsigned long long>(count),
      static_cast<unsigned long long>(framesPlayed()));
}

void Recorder::played(std::span<const std::uint8_t> period) {
  const zelvo::media::PcmFormat& format = wav.format();
  if (recording && !wav.append(period)) {
    recording = false;
    log("record-error %u %llu", id_, static_cast<unsigned long long>(framesPlayed()));
  }
  const std::size_t block = format.blockAlign();
  const std::size_t frames = period.size() / block;
  for (std::size_t channel = 0; dsdActive && channel < dsdChannels.size(); ++channel) {
    std::uint8_t* out = dsdScratch.data();
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const std::uint8_t* sample = period.data() + frame * block + channel * 4;
      out = std::copy(sample, sample + 4, out);
    }
    dsdChannels[channel].write(reinterpret_cast<const char*>(dsdScratch.data()),
                               static_cast<std::streamsize>(out - dsdScratch.data()));
  }
  framesPlayed_.fetch_add(frames, std::memory_order_relaxed);
}

void Recorder::glitch(std::uint64_t count) {
  glitches = count;
  log("glitch %u %llu %llu", id_, static_cast<unsigned long long>(count),
      static_cast<unsigned long long>(framesPlayed()));
}

bool deviceUnplugged() {
  // Every request on a pin of the package's device asks: the marker's name is made once (a process
  // lives on one machine) and looked up with one stat, which fails for an unreadable folder too.
  static const std::string marker = (recordDir() / "endpoint.unplugged").string();
  struct stat status {};
  return ::stat(marker.c_str(), &status) == 0;
}

}  // namespace zw::sim::endpoint
