// The simulated render pin: connection checks, KS states, the packet queue and the device clock.
#include "sim/devices/ks_pin.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "sim/devices/endpoint_machine.h"
#include "sim/devices/ks_pending.h"
#include "zwsim/ks_devices.h"

namespace zw::sim::ks {
namespace {

zelvo::media::PcmFormat recordFormat(const WAVEFORMATEXTENSIBLE& format) {
  zelvo::media::PcmFormat pcm;
  pcm.sampleRate = format.Format.nSamplesPerSec;
  pcm.channels = format.Format.nChannels;
  pcm.containerBytes = format.Format.wBitsPerSample / 8;
  pcm.validBits = format.Format.wBitsPerSample;
  if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    pcm.validBits = format.Samples.wValidBitsPerSample;
    pcm.channelMask = format.dwChannelMask;
  }
  return pcm;
}

// The priority classes of KSPRIORITY.
constexpr std::array<ULONG, 4> priorityClasses{0x00000001, KSPRIORITY_NORMAL, 0x80000000, 0xFFFFFFFF};

// The pin streams through the standard interface and medium only, as the device's pins do.
bool standardConnection(const KSPIN_CONNECT& request) {
  return request.Interface.Set == KSINTERFACESETID_Standard &&
         request.Interface.Id == KSINTERFACE_STANDARD_STREAMING && request.Interface.Flags == 0 &&
         request.Medium.Set == KSMEDIUMSETID_Standard && request.Medium.Id == KSMEDIUM_TYPE_ANYINSTANCE &&
         request.Medium.Flags == 0 && request.PinToHandle == nullptr;
}

bool validPriority(const KSPRIORITY& priority) {
  return std::find(priorityClasses.begin(), priorityClasses.end(), priority.PriorityClass) !=
         priorityClasses.end();
}

constexpr std::array<const char*, 4> stateNames{"stop", "acquire", "pause", "run"};

bool isWildcard(REFGUID guid) {
  return guid == GUID_NULL;
}

bool rangeCovers(const KSDATARANGE_AUDIO& range, REFGUID subFormat, const WAVEFORMATEX& wave) {
  const KSDATARANGE& head = range.DataRange;
  if (!(head.MajorFormat == KSDATAFORMAT_TYPE_AUDIO) && !isWildcard(head.MajorFormat)) return false;
  if (!(head.SubFormat == subFormat) && !isWildcard(head.SubFormat)) return false;
  if (!(head.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) && !isWildcard(head.Specifier)) return false;
  return wave.nChannels <= range.MaximumChannels && wave.wBitsPerSample >= range.MinimumBitsPerSample &&
         wave.wBitsPerSample <= range.MaximumBitsPerSample &&
         wave.nSamplesPerSec >= range.MinimumSampleFrequency &&
         wave.nSamplesPerSec <= range.MaximumSampleFrequency;
}

// The request's format as an extensible record (a plain WAVEFORMATEX is widened), or nothing when
// the request is malformed or not PCM.
std::optional<WAVEFORMATEXTENSIBLE> connectionFormat(std::span<const BYTE> connect) {
  if (connect.size() < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT_WAVEFORMATEX)) return std::nullopt;
  KSDATAFORMAT head;
  std::memcpy(&head, connect.data() + sizeof(KSPIN_CONNECT), sizeof(head));
  if (!(head.MajorFormat == KSDATAFORMAT_TYPE_AUDIO) ||
      !(head.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
    return std::nullopt;
  const BYTE* wave = connect.data() + sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT);
  const std::size_t waveBytes = connect.size() - sizeof(KSPIN_CONNECT) - sizeof(KSDATAFORMAT);
  WAVEFORMATEXTENSIBLE format{};
  std::memcpy(&format.Format, wave, sizeof(WAVEFORMATEX));
  if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (format.Format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) ||
        waveBytes < sizeof(WAVEFORMATEXTENSIBLE))
      return std::nullopt;
    std::memcpy(&format, wave, sizeof(format));
    if (!(format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || !(head.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) ||
        format.Samples.wValidBitsPerSample > format.Format.wBitsPerSample)
      return std::nullopt;
  } else if (format.Format.wFormatTag != WAVE_FORMAT_PCM) {
    return std::nullopt;
  }
  const WAVEFORMATEX& base = format.Format;
  if (base.nChannels == 0 || base.wBitsPerSample == 0 || base.wBitsPerSample % 8 != 0 ||
      base.nBlockAlign != base.nChannels * (base.wBitsPerSample / 8) ||
      base.nAvgBytesPerSec != static_cast<DWORD>(base.nBlockAlign) * base.nSamplesPerSec)
    return std::nullopt;
  return format;
}

}  // namespace

std::shared_ptr<zw::devices::DeviceFile> createKsPin(const KsFilterConfig& config,
                                                     const std::shared_ptr<FilterPinCounts>& counts,
                                                     std::span<const BYTE> connect, DWORD& error) {
  if (!filterPresent(config)) {
    error = ERROR_DEVICE_NOT_CONNECTED;
    return nullptr;
  }
  error = ERROR_INVALID_PARAMETER;
  if (connect.size() < sizeof(KSPIN_CONNECT)) return nullptr;
  KSPIN_CONNECT request;
  std::memcpy(&request, connect.data(), sizeof(request));
  if (request.PinId >= config.pins.size() || !validPriority(request.Priority)) return nullptr;
  const KsPinConfig& pin = config.pins[request.PinId];
  if (pin.dataFlow != KSPIN_DATAFLOW_IN ||
      (pin.communication != KSPIN_COMMUNICATION_SINK && pin.communication != KSPIN_COMMUNICATION_BOTH))
    return nullptr;
  error = ERROR_NO_MATCH;
  if (!standardConnection(request)) return nullptr;
  const std::optional<WAVEFORMATEXTENSIBLE> format = connectionFormat(connect);
  if (!format) return nullptr;
  if (std::find(config.refusedChannels.begin(), config.refusedChannels.end(), format->Format.nChannels) !=
      config.refusedChannels.end())
    return nullptr;
  const bool covered = std::any_of(pin.ranges.begin(), pin.ranges.end(), [&](const KSDATARANGE_AUDIO& range) {
    return rangeCovers(range, KSDATAFORMAT_SUBTYPE_PCM, format->Format);
  });
  if (!covered) return nullptr;
  std::unique_ptr<PinInstance> instance = PinInstance::claim(config, request.PinId, counts, error);
  if (!instance) return nullptr;
  return std::make_shared<KsPinFile>(*format, ksStreamSettings(config, request.PinId), std::move(instance));
}

KsPinFile::KsPinFile(const WAVEFORMATEXTENSIBLE& format, const KsStreamSettings& settings,
                     std::unique_ptr<PinInstance> instance)
    : instance(std::move(instance)), format(format), settings(settings) {}

KsPinFile::~KsPinFile() {
  std::lock_guard hold(control);
  clock.stop();
  std::lock_guard lock(state);
  if (playing) queue.push_front(std::move(*playing));
  playing.reset();
  abortQueuedLocked(ERROR_OPERATION_ABORTED);
  recorder.reset();
}

DWORD KsPinFile::ioctl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
                       DWORD& bytesReturned) {
  const DWORD error = request(code, input, output, bytesReturned);
  // Streaming requests pend by their nature; the profile may make the others pend too.
  if (code == IOCTL_KS_WRITE_STREAM || !settings.pendingRequests) return error;
  const DWORD answer = completeAfterReturn(error, bytesReturned);
  if (answer == ERROR_IO_PENDING) bytesReturned = 0;
  return answer;
}

DWORD KsPinFile::request(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
                         DWORD& bytesReturned) {
  bytesReturned = 0;
  if (deviceGone()) return ERROR_DEVICE_NOT_CONNECTED;
  switch (code) {
    case IOCTL_KS_PROPERTY:
      return property(input, output, bytesReturned);
    case IOCTL_KS_RESET_STATE:
      return resetState(input);
    case IOCTL_KS_WRITE_STREAM:
      return writeStream(output);
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

DWORD KsPinFile::property(std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned) {
  if (input.size() < sizeof(KSPROPERTY)) return ERROR_INVALID_PARAMETER;
  KSPROPERTY request;
  std::memcpy(&request, input.data(), sizeof(request));
  if (!(request.Set == KSPROPSETID_Connection)) return ERROR_SET_NOT_FOUND;
  if (request.Id != KSPROPERTY_CONNECTION_STATE) return ERROR_NOT_FOUND;
  // The state travels in the output buffer both ways, as KS properties do.
  if (output.size() < sizeof(KSSTATE)) {
    bytesReturned = sizeof(KSSTATE);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if ((request.Flags & KSPROPERTY_TYPE_SET) != 0) {
    KSSTATE next;
    std::memcpy(&next, output.data(), sizeof(next));
    if (next < KSSTATE_STOP || next > KSSTATE_RUN) return ERROR_INVALID_PARAMETER;
    return setState(next);
  }
  if ((request.Flags & KSPROPERTY_TYPE_GET) == 0) return ERROR_INVALID_FUNCTION;
  std::lock_guard lock(state);
  std::memcpy(output.data(), &ksState, sizeof(ksState));
  bytesReturned = sizeof(KSSTATE);
  return ERROR_SUCCESS;
}

DWORD KsPinFile::setState(KSSTATE next) {
  std::lock_guard hold(control);
  KSSTATE previous;
  bool startClock = false;
  {
    std::lock_guard lock(state);
    if (unplugged) return ERROR_DEVICE_NOT_CONNECTED;
    previous = ksState;
    if (previous == next) return ERROR_SUCCESS;
    // One step at a time: the class driver refuses a skipped state as STATUS_INVALID_DEVICE_STATE.
    if (next != previous + 1 && next + 1 != previous) return ERROR_BAD_COMMAND;
    ksState = next;
    recordStateLocked(previous, next);
    if (next == KSSTATE_RUN) {
      if (!firstRun) firstRun = Clock::now();
      startClock = !stalled && periodFrames != 0;
    }
  }
  if (previous == KSSTATE_RUN) {
    clock.stop();
    std::lock_guard lock(state);
    // The unfinished period's packet goes back to the head of the queue, unplayed.
    if (playing) queue.push_front(std::move(*playing));
    playing.reset();
    if (recorder) recorder->stopped();
  }
  if (next == KSSTATE_STOP) {
    std::lock_guard lock(state);
    abortQueuedLocked(ERROR_OPERATION_ABORTED);
  }
  if (next == KSSTATE_RUN) {
    if (recorder) recorder->started(zw::sim::endpoint::machine::deviceState());
    // A pin run before its first packet has nothing to pace by; it plays once packets come after a
    // new run.
    if (!startClock) return ERROR_SUCCESS;
    std::uint64_t glitches = 0;
    {
      std::lock_guard lock(state);
      if (!beginPeriodLocked()) glitches = ++glitchCount;
    }
    if (glitches != 0) recordGlitch(glitches);  // the clock is not running yet
    const double rate = static_cast<double>(format.Format.nSamplesPerSec) * settings.timeScale;
    if (!clock.start(std::chrono::duration<double>(periodFrames / rate), &periodStep, this)) {
      std::lock_guard lock(state);
      if (playing) queue.push_front(std::move(*playing));
      playing.reset();
      ksState = previous;
      return ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  return ERROR_SUCCESS;
}

DWORD KsPinFile::resetState(std::span<const BYTE> input) {
  if (input.size() < sizeof(KSRESET)) return ERROR_INVALID_PARAMETER;
  KSRESET value;
  std::memcpy(&value, input.data(), sizeof(value));
  if (value != KSRESET_BEGIN && value != KSRESET_END) return ERROR_INVALID_PARAMETER;
  if (settings.failReset) return ERROR_GEN_FAILURE;
  std::lock_guard hold(control);
  std::lock_guard lock(state);
  if (unplugged) return ERROR_DEVICE_NOT_CONNECTED;
  resetting = value == KSRESET_BEGIN;
  if (resetting) {
    // The period under way ends with its packet, which is aborted with the rest.
    if (playing) queue.push_front(std::move(*playing));
    playing.reset();
    abortQueuedLocked(ERROR_OPERATION_ABORTED);
    if (recorder) recorder->reset();
  }
  return ERROR_SUCCESS;
}

DWORD KsPinFile::writeStream(std::span<BYTE> output) {
  const LPOVERLAPPED overlapped = zw::devices::pendingRequest();
  if (overlapped == nullptr || output.size() < sizeof(KSSTREAM_HEADER)) return ERROR_INVALID_PARAMETER;
  KSSTREAM_HEADER header;
  std::memcpy(&header, output.data(), sizeof(header));
  if (header.Size != sizeof(KSSTREAM_HEADER) || header.DataUsed > header.FrameExtent ||
      (header.DataUsed != 0 && header.Data == nullptr))
    return ERROR_INVALID_PARAMETER;
  const std::uint32_t blockAlign = format.Format.nBlockAlign;
  std::lock_guard lock(state);
  if (unplugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (ksState == KSSTATE_STOP || resetting) return ERROR_BAD_COMMAND;
  const std::uint32_t frames = header.DataUsed / blockAlign;
  if (periodFrames == 0 && frames == 0) return ERROR_INVALID_PARAMETER;
  Packet packet{{}, overlapped};
  try {
    // The device takes the data now: what the client writes into the block later is not played.
    const auto* data = static_cast<const BYTE*>(header.Data);
    packet.data.assign(data, data + header.DataUsed);
    if (periodFrames == 0) silence.assign(std::size_t{frames} * blockAlign, 0);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (periodFrames == 0) {
    recorder = zw::sim::endpoint::Recorder::open(recordFormat(format),
                                                 format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE, frames);
    if (!recorder) return ERROR_GEN_FAILURE;
    periodFrames = frames;
    for (const auto& [from, to] : changesBeforeStream) recordStateLocked(from, to);
    changesBeforeStream.clear();
  }
  try {
    queue.push_back(std::move(packet));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_IO_PENDING;
}

bool KsPinFile::deviceGone() {
  if (!settings.packageDevice || packageDevicePresent()) return false;
  std::lock_guard lock(state);
  if (!unplugged) {
    // A running clock ends at its next period, which finds the device gone as well.
    unplugged = true;
    abortQueuedLocked(ERROR_DEVICE_NOT_CONNECTED);
  }
  return true;
}

void KsPinFile::abortQueuedLocked(DWORD error) {
  for (const Packet& packet : queue) zw::devices::completeRequest(packet.overlapped, error, 0);
  queue.clear();
}

void KsPinFile::recordStateLocked(KSSTATE from, KSSTATE to) {
  if (!recorder) {
    // Before the first packet the pin is no stream of the record yet; a change that cannot be kept
    // is lost from the record only.
    try {
      changesBeforeStream.emplace_back(from, to);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  char line[64];
  const int length = std::snprintf(line, sizeof(line), "ks-state %u %s %s", recorder->id(), stateNames[from],
                                   stateNames[to]);
  if (length > 0)
    zw::sim::endpoint::machine::appendDeviceLog(std::string_view(line, static_cast<std::size_t>(length)));
}

bool KsPinFile::beginPeriodLocked() {
  if (queue.empty()) return false;
  playing = std::move(queue.front());
  queue.pop_front();
  return true;
}

void KsPinFile::recordGlitch(std::uint64_t count) {
  recorder->glitch(count);
  recorder->played(silence);
}

bool KsPinFile::periodStep(void* pin) {
  return static_cast<KsPinFile*>(pin)->endPeriod();
}

bool KsPinFile::endPeriod() {
  std::optional<Packet> finished;
  std::uint64_t glitches = 0;
  {
    std::lock_guard lock(state);
    const Clock::time_point now = Clock::now();
    if ((settings.unplugAfter && now - *firstRun >= *settings.unplugAfter) ||
        (settings.packageDevice && !packageDevicePresent())) {
      unplugged = true;
      recorder->unplugged();
      if (playing) queue.push_front(std::move(*playing));
      playing.reset();
      abortQueuedLocked(ERROR_DEVICE_NOT_CONNECTED);
      return false;
    }
    if (settings.stallAfter && now - *firstRun >= *settings.stallAfter) {
      stalled = true;
      recorder->stalled();
      return false;
    }
    finished = std::move(playing);
    playing.reset();
    if (!beginPeriodLocked()) glitches = ++glitchCount;
  }
  // Recorded without the lock, so that a slow recording never holds up the client's requests; only
  // this thread records while the clock runs.
  if (finished) {
    // A block longer than the pin's period is played up to one period.
    const std::size_t bytes = std::min(finished->data.size(), silence.size());
    recorder->played({finished->data.data(), bytes});
    zw::devices::completeRequest(finished->overlapped, ERROR_SUCCESS, sizeof(KSSTREAM_HEADER));
  }
  if (glitches != 0) recordGlitch(glitches);
  return true;
}

}  // namespace zw::sim::ks
