// The simulated endpoint's exclusive-mode stream: set-up, the client's buffer, start and stop, and
// the period the device clock plays.
#include "sim/devices/endpoint_stream.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "sim/devices/endpoint_audio_client.h"
#include "sim/devices/endpoint_machine.h"

namespace zw::sim::endpoint {
namespace {

// Plays a client's exclusive-mode stream against a simulated device clock. initialize checks the
// request, turns its duration into a frame count and claims the endpoint before it commits the
// fields the other calls read. getBuffer and releaseBuffer then fill endpointBuffer, and
// playPeriod, on the clock thread, swaps it with playBuffer, signals the event and passes the
// period to the recorder. A call that needs both locks takes `control` before `state`. Unplug and
// stall are not timed by a thread of their own: they take effect when a call or a clock step finds
// them due.
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
// The longest exclusive buffers: 2 s for a timer-driven client, 500 ms for an event-driven one.
constexpr REFERENCE_TIME kLongestBuffer = 2 * kUnitsPerSecond;
constexpr REFERENCE_TIME kLongestEventBuffer = kUnitsPerSecond / 2;
constexpr REFERENCE_TIME kLongestPeriod = kUnitsPerSecond / 2;  // the system's longest device period
constexpr DWORD kKnownStreamFlags =
    AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST | AUDCLNT_STREAMFLAGS_CROSSPROCESS;

// Multiplies before dividing, so the fraction survives until the rounding: 3 ms at 44100 Hz is
// 30,000 * 44,100 / 10,000,000 = 132.3 frames, so 132 down or nearest and 133 up. The duration
// must not be negative, because it is cast to unsigned.
UINT64 framesOf(REFERENCE_TIME duration, UINT32 rate, FrameRounding rounding) {
  const UINT64 scaled = static_cast<UINT64>(duration) * rate;
  switch (rounding) {
    case FrameRounding::down:
      return scaled / kUnitsPerSecond;
    case FrameRounding::up:
      return (scaled + kUnitsPerSecond - 1) / kUnitsPerSecond;
    case FrameRounding::nearest:
      break;
  }
  return (scaled + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

// The device's period in real time, sped up by the profile's time scale.
std::chrono::duration<double> periodOf(UINT32 frames, UINT32 rate, const StreamSettings& settings) {
  // 480 frames at 48000 Hz last 10 ms; with a time scale of 10 the clock steps every 1 ms.
  return std::chrono::duration<double>(static_cast<double>(frames) / (rate * settings.timeScale));
}

// The recording's format: the stream's exact container, channel mask included.
zelvo::media::PcmFormat recordFormat(const WAVEFORMATEX& format) {
  zelvo::media::PcmFormat pcm;
  pcm.sampleRate = format.nSamplesPerSec;
  pcm.channels = format.nChannels;
  pcm.containerBytes = format.wBitsPerSample / 8;
  pcm.validBits = format.wBitsPerSample;
  // The tag decides whether the cast is valid: only the extensible header carries the two extra
  // fields. 24 valid bits in a 32-bit container give containerBytes 4 and validBits 24.
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    pcm.validBits = extensible.Samples.wValidBitsPerSample;
    pcm.channelMask = extensible.dwChannelMask;
  }
  return pcm;
}

}  // namespace

Stream::~Stream() {
  std::lock_guard hold(control);
  // The clock goes first, since its step reaches the recorder through a raw pointer to this
  // stream.
  clock.stop();
  recorder.reset();
}

// Everything that can fail works on locals, and the fields are set together at the end. A refused
// call therefore leaves the stream uninitialized, with at most alignedFrames changed, and the
// order of the checks decides which error the client sees.
HRESULT Stream::initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                           REFERENCE_TIME periodicity, const WAVEFORMATEX* format) {
  std::lock_guard hold(control);
  {
    std::lock_guard lock(state);
    if (initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
    // Forgets the size from an earlier unaligned attempt, so bufferSize cannot report it after
    // this call fails for another reason.
    alignedFrames = 0;
  }
  if (format == nullptr) return E_POINTER;
  if (shareMode != AUDCLNT_SHAREMODE_SHARED && shareMode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
  if ((streamFlags & ~kKnownStreamFlags) != 0) return E_INVALIDARG;
  if (config.state != DEVICE_STATE_ACTIVE || deviceUnplugged()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (shareMode == AUDCLNT_SHAREMODE_SHARED) return sharedModeAnswer();
  if (!acceptsExclusive(config, *format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  const bool events = (streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
  // An event-driven request cannot fall back to the default period: a periodicity of 0 would need
  // a duration of 0, which the next check refuses.
  if (events && periodicity != bufferDuration) return AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL;
  if (bufferDuration <= 0 || bufferDuration > (events ? kLongestEventBuffer : kLongestBuffer))
    return AUDCLNT_E_BUFFER_SIZE_ERROR;
  if (periodicity < 0 || periodicity > kLongestPeriod) return AUDCLNT_E_INVALID_DEVICE_PERIOD;
  // A period below the device's minimum is raised to it; an event-driven buffer is one period.
  const REFERENCE_TIME period =
      periodicity == 0 ? config.defaultPeriod : std::max(periodicity, config.minimumPeriod);
  const StreamSettings read = streamSettings(config);
  // A timer-driven size comes from the duration alone. An event-driven request for 1 ms on a
  // device with a 3 ms minimum gets 3 ms, 144 frames at 48000 Hz.
  const UINT64 frames = framesOf(events ? period : bufferDuration, format->nSamplesPerSec, read.rounding);
  // Rounding down can turn a very short duration into no frames, and an empty buffer would always
  // count as ready in periodReadyLocked.
  if (frames == 0) return AUDCLNT_E_BUFFER_SIZE_ERROR;
  if (frames % read.frameAlignment != 0) {
    // GetBufferSize then tells the client the next aligned size, to ask for in a new client.
    const UINT64 aligned = (frames / read.frameAlignment + 1) * read.frameAlignment;
    // With an alignment of 128, 441 frames lead to (3 + 1) * 128 = 512.
    std::lock_guard lock(state);
    alignedFrames = static_cast<UINT32>(std::min<UINT64>(aligned, UINT32_MAX));
    return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
  }

  // Claimed only after the request has passed its checks, and kept in a local until the stream
  // owns it.
  machine::ExclusiveClaim endpointClaim;
  switch (endpointClaim.claim(config.name)) {
    case machine::ExclusiveClaim::Result::claimed:
      break;
    case machine::ExclusiveClaim::Result::inUse:
      return AUDCLNT_E_DEVICE_IN_USE;
    case machine::ExclusiveClaim::Result::failed:
      return E_FAIL;
  }
  const std::size_t bytes = static_cast<std::size_t>(frames) * format->nBlockAlign;
  std::vector<BYTE> clientSide, deviceSide;
  try {
    // Both buffers need the same size because playPeriod swaps them, and allocating them here
    // spares the clock thread from doing it.
    clientSide.resize(bytes);
    deviceSide.resize(bytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::unique_ptr<Recorder> opened = Recorder::open(
      recordFormat(*format), format->wFormatTag == WAVE_FORMAT_EXTENSIBLE, static_cast<UINT32>(frames));
  if (!opened) return E_FAIL;

  // Nothing from here on can fail, so other threads see either no stream or a complete one.
  std::lock_guard lock(state);
  initialized = true;
  eventDriven = events;
  bufferFrames = static_cast<UINT32>(frames);
  blockAlign = format->nBlockAlign;
  rate = format->nSamplesPerSec;
  settings = read;
  endpointBuffer = std::move(clientSide);
  playBuffer = std::move(deviceSide);
  recorder = std::move(opened);
  claim.swap(endpointClaim);
  return S_OK;
}

HRESULT Stream::sharedModeAnswer() const {
  // The device has no shared-mode engine; while an exclusive stream holds it, the answer is that
  // the device is in use, as for any shared client of an endpoint held exclusively.
  machine::ExclusiveClaim probe;
  // The probe is a local, so the shared request keeps no claim. A probe that fails for another
  // reason also answers exclusive mode only.
  return probe.claim(config.name) == machine::ExclusiveClaim::Result::inUse ? AUDCLNT_E_DEVICE_IN_USE
                                                                            : AUDCLNT_E_EXCLUSIVE_MODE_ONLY;
}

HRESULT Stream::bufferSize(UINT32* frames) {
  if (frames == nullptr) return E_POINTER;
  std::lock_guard lock(state);
  if (!initialized) {
    if (alignedFrames == 0) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = alignedFrames;
    return S_OK;
  }
  if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
  *frames = bufferFrames;
  return S_OK;
}

// One buffer's length in stream time, without the time scale: 480 frames at 48000 Hz give 100,000
// units, 10 ms. The product is taken in 64 bits because 480 * 10,000,000 already exceeds 32. The
// initialized check also keeps rate from being zero in the division.
HRESULT Stream::latency(REFERENCE_TIME* latency) {
  if (latency == nullptr) return E_POINTER;
  std::lock_guard lock(state);
  if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
  *latency = static_cast<REFERENCE_TIME>(UINT64{bufferFrames} * kUnitsPerSecond / rate);
  return S_OK;
}

HRESULT Stream::padding(UINT32* frames) {
  if (frames == nullptr) return E_POINTER;
  std::lock_guard lock(state);
  if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
  *frames = pendingFrames;
  return S_OK;
}

HRESULT Stream::start() {
  std::lock_guard hold(control);
  bool clockStopped = false;
  std::chrono::duration<double> period{};
  {
    std::lock_guard lock(state);
    if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
    const Clock::time_point now = Clock::now();
    if (unpluggedLocked(now)) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (running) return AUDCLNT_E_NOT_STOPPED;
    if (eventDriven && event == nullptr) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    // Set once, so stopping and starting again does not put off the unplug or the stall.
    if (!firstStart) firstStart = now;
    // Set before the clock runs, so the first step and the client's calls already find the stream
    // running.
    running = true;
    period = periodOf(bufferFrames, rate, settings);
    periodLength = std::chrono::duration_cast<Clock::duration>(period);
    signalledAt = now;  // the primed period is the client's answer to Start
    // These two fault counters begin again with each start; bufferRequests and glitchCount carry
    // on across restarts.
    clockSteps = 0;
    releasedPeriods = 0;
    clockStopped = stalled;
  }
  // Recorded before the clock starts, so the start precedes the first played period.
  recorder->started(machine::deviceState());
  if (clockStopped) return S_OK;  // a stalled device takes the start and never plays
  if (!clock.start(period, &Stream::periodStep, this)) {
    std::lock_guard lock(state);
    // Undone so that a later start is not refused as already running.
    running = false;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Stream::stop() {
  std::lock_guard hold(control);
  {
    std::lock_guard lock(state);
    if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!running) return S_FALSE;
  }
  // Called without `state`, because a step in progress needs that lock to finish; holding it here
  // would deadlock.
  clock.stop();
  {
    std::lock_guard lock(state);
    running = false;
  }
  recorder->stopped();
  return S_OK;
}

HRESULT Stream::reset() {
  std::lock_guard hold(control);
  {
    std::lock_guard lock(state);
    if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (running) return AUDCLNT_E_NOT_STOPPED;
    // The client's pointer was computed from pendingFrames, so clearing that count now would make
    // its release land at another offset.
    if (heldFrames != 0) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
    pendingFrames = 0;
  }
  recorder->reset();
  return S_OK;
}

HRESULT Stream::setEventHandle(HANDLE handle) {
  std::lock_guard lock(state);
  if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!eventDriven) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  // A later call replaces the handle, and playPeriod picks up the new one at its next signal.
  event = handle;
  return S_OK;
}

HRESULT Stream::serviceAvailable() {
  std::lock_guard lock(state);
  if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
  return S_OK;
}

HRESULT Stream::getBuffer(UINT32 framesRequested, BYTE** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  // Holds the number of the refused call and doubles as the flag for it; 0 means not refused. It
  // lets the recorder be called after the lock is released.
  std::uint64_t refused = 0;
  {
    std::lock_guard lock(state);
    if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (heldFrames != 0) return AUDCLNT_E_OUT_OF_ORDER;
    // An event-driven exclusive stream moves whole buffers only.
    if (eventDriven && framesRequested != bufferFrames) return AUDCLNT_E_BUFFER_SIZE_ERROR;
    // The subtraction cannot wrap, because released and held frames together never exceed the
    // buffer. With 480 frames and 300 pending, up to 180 may be asked for.
    if (framesRequested > bufferFrames - pendingFrames) return AUDCLNT_E_BUFFER_TOO_LARGE;
    // Only requests that passed the checks above on a running stream are counted. A value of 5
    // refuses the 5th, the 10th and so on.
    if (running && settings.bufferErrorEvery != 0 && ++bufferRequests % settings.bufferErrorEvery == 0)
      refused = ++bufferErrors;
    if (refused == 0) {
      // Succeeds with a null pointer and holds nothing, so no release has to follow.
      if (framesRequested == 0) return S_OK;
      // While this is non-zero periodReadyLocked is false, which keeps playPeriod from swapping
      // the buffer under the client's pointer.
      heldFrames = framesRequested;
      *data = endpointBuffer.data() + std::size_t{pendingFrames} * blockAlign;
      return S_OK;
    }
  }
  recorder->bufferError(refused);
  return AUDCLNT_E_BUFFER_ERROR;
}

HRESULT Stream::releaseBuffer(UINT32 framesWritten, DWORD flags) {
  HANDLE repeated = nullptr;
  {
    std::lock_guard lock(state);
    if (unpluggedLocked(Clock::now())) return AUDCLNT_E_DEVICE_INVALIDATED;
    if ((flags & ~DWORD{AUDCLNT_BUFFERFLAGS_SILENT}) != 0) return E_INVALIDARG;
    if (heldFrames == 0) return framesWritten == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
    // The refusals leave heldFrames as it was, so the client can release again with a valid count.
    if (framesWritten > heldFrames) return AUDCLNT_E_INVALID_SIZE;
    if (eventDriven && framesWritten != bufferFrames) return AUDCLNT_E_BUFFER_SIZE_ERROR;  // still held
    // Must come before pendingFrames grows, since the offset is that of the frames handed out.
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0)
      std::memset(endpointBuffer.data() + std::size_t{pendingFrames} * blockAlign, 0,
                  std::size_t{framesWritten} * blockAlign);
    // Fewer frames than were held may be released; the rest become free again, and the next
    // getBuffer starts right after the written ones.
    pendingFrames += framesWritten;
    heldFrames = 0;
    if (periodReadyLocked()) {
      released.notify_one();
      // The profile's repeated event: the client is woken while its period still waits to be played,
      // as when its late release crosses the device's next event.
      if (running && settings.repeatEventEvery != 0 && ++releasedPeriods % settings.repeatEventEvery == 0)
        repeated = event;
    }
  }
  // Signalled after the lock is released, so the woken client does not run straight into it.
  if (repeated != nullptr) (void)SetEvent(repeated);
  return S_OK;
}

bool Stream::unpluggedLocked(Clock::time_point now) {
  if (invalidated) return true;
  // A stream that was never started is not unplugged. A delay of 0 takes effect at the first check
  // after start. firstStart also implies that initialize has set the recorder used below.
  if (!settings.unplugAfter || !firstStart || now - *firstStart < *settings.unplugAfter) return false;
  invalidated = true;
  recorder->unplugged();
  return true;
}

// The clock calls back with the pointer given to start; a false result reports that the stream
// plays no further.
bool Stream::periodStep(void* stream) {
  auto* self = static_cast<Stream*>(stream);
  self->holdUpLateStep();
  return self->playPeriod();
}

void Stream::holdUpLateStep() {
  std::chrono::duration<double> delay{};
  {
    std::lock_guard lock(state);
    if (settings.lateClockEvery == 0 || ++clockSteps % settings.lateClockEvery != 0) return;
    // With lateClockEvery at 3, steps 3, 6 and 9 are held up, each by 4.5 ms for a 10 ms period.
    // The sleep follows outside the lock, so the client can still release meanwhile.
    delay = periodLength * lateClockPeriods;
  }
  std::this_thread::sleep_for(delay);
}

// Plays one period per step, the client's or silence. If the last event was sent at 104.5 ms and
// the period is 10 ms, a step that wakes at 110 ms waits for the release until 114.5 ms before it
// counts a glitch.
bool Stream::playPeriod() {
  bool late = false;
  HANDLE signal = nullptr;
  std::uint64_t glitches = 0;
  {
    // A unique_lock, because the wait below has to give up `state` for releaseBuffer to complete
    // the period.
    std::unique_lock lock(state);
    const Clock::time_point now = Clock::now();
    if (unpluggedLocked(now)) return false;
    if (settings.stallAfter && now - *firstStart >= *settings.stallAfter) {
      // Never cleared, so a later start succeeds without starting the clock.
      stalled = true;
      recorder->stalled();
      return false;
    }
    // The client is owed one period from the event; this thread may have woken later than that
    // period's due time, which shortened it.
    (void)released.wait_until(lock, signalledAt + periodLength, [this] { return periodReadyLocked(); });
    if (periodReadyLocked()) {
      // Swapping exchanges the storage without copying samples. The client gets back the buffer
      // played before, old contents included.
      endpointBuffer.swap(playBuffer);
      pendingFrames = 0;
    } else {
      late = true;
      glitches = ++glitchCount;
    }
    // Copied under the lock, since setEventHandle may change it. The event is signalled after a
    // glitch too, so the client can catch up.
    signal = event;
    // Read again because the wait may have used up most of a period since `now`; the next deadline
    // counts from here.
    signalledAt = Clock::now();
  }
  // The client is told first: writing the record to disk must not eat into its period.
  if (signal != nullptr) (void)SetEvent(signal);  // a client that closed its event gets no signal
  if (late) {
    // Needs no lock, as client calls do not touch playBuffer.
    std::fill(playBuffer.begin(), playBuffer.end(), BYTE{0});
    recorder->glitch(glitches);
  }
  recorder->played(playBuffer);
  return true;
}

}  // namespace zw::sim::endpoint
