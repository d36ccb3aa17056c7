// The device record of the test KS device's pins.
#include "sim/ks-device/host/record_player.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "sim/devices/endpoint_machine.h"

namespace zw::sim::ksdevice {
namespace {

constexpr std::array<const char*, 4> stateNames{"stop", "acquire", "pause", "run"};

zelvo::media::PcmFormat recordFormat(const WAVEFORMATEXTENSIBLE& format, bool extensible) {
  zelvo::media::PcmFormat pcm;
  pcm.sampleRate = format.Format.nSamplesPerSec;
  pcm.channels = format.Format.nChannels;
  pcm.containerBytes = format.Format.wBitsPerSample / 8;
  pcm.validBits = extensible ? format.Samples.wValidBitsPerSample : format.Format.wBitsPerSample;
  if (extensible) pcm.channelMask = format.dwChannelMask;
  return pcm;
}

}  // namespace

void RecordPlayer::logState(const Pin& pin, uint32_t from, uint32_t to) {
  if (from >= stateNames.size() || to >= stateNames.size()) return;
  char line[64];
  const int length = std::snprintf(line, sizeof(line), "ks-state %u %s %s", pin.recorder->id(),
                                   stateNames[from], stateNames[to]);
  if (length > 0)
    zw::sim::endpoint::machine::appendDeviceLog(std::string_view(line, static_cast<std::size_t>(length)));
}

void RecordPlayer::stateChange(Pin& pin, uint32_t from, uint32_t to) {
  if (!pin.recorder) {
    // Before the first packet the pin is no stream of the record yet.
    pin.earlyStates.emplace_back(from, to);
    return;
  }
  logState(pin, from, to);
  if (from == KSSTATE_RUN) pin.recorder->stopped();
  if (to == KSSTATE_RUN) pin.recorder->started(zw::sim::endpoint::machine::deviceState());
}

bool RecordPlayer::play(const zw::sim::kernel::RecordEvent& event, std::span<const uint8_t> payload) {
  if (event.kind == zw::sim::kernel::lostEvents) return false;
  Pin& pin = pins[event.source];
  switch (static_cast<RecordKind>(event.kind)) {
    case RecordKind::pinCreated:
      std::memcpy(&pin.format, payload.data(), std::min(payload.size(), sizeof(pin.format)));
      pin.extensible = event.value != 0;
      break;
    case RecordKind::state:
      stateChange(pin, event.value >> 8, event.value & 0xFF);
      break;
    case RecordKind::streamOpen:
      pin.recorder = zw::sim::endpoint::Recorder::open(recordFormat(pin.format, pin.extensible),
                                                       pin.extensible, event.value);
      if (!pin.recorder) return false;
      pin.silence.assign(std::size_t{event.value} * pin.format.Format.nBlockAlign, 0);
      for (const auto& [from, to] : pin.earlyStates) logState(pin, from, to);
      pin.earlyStates.clear();
      break;
    case RecordKind::played:
      if (pin.recorder) pin.recorder->played(payload);
      break;
    case RecordKind::glitch:
      if (pin.recorder) {
        pin.recorder->glitch(event.value);
        pin.recorder->played(pin.silence);
      }
      break;
    case RecordKind::reset:
      if (pin.recorder) pin.recorder->reset();
      break;
    case RecordKind::unplugged:
      if (pin.recorder) pin.recorder->unplugged();
      break;
    case RecordKind::stalled:
      if (pin.recorder) pin.recorder->stalled();
      break;
    case RecordKind::pinClosed:
      pins.erase(event.source);  // the recorder finalizes the stream's files
      break;
  }
  return true;
}

}  // namespace zw::sim::ksdevice
