// The sequence runner: each call with the arguments of its shape, and the checks of its answer.
#include "tests/fuzz/sequence_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "asio/asio_names.h"
#include "tests/driver/driver_fixture.h"

namespace zelvo::fuzz {
namespace {

using asio::errorName;

constexpr auto settleTime = std::chrono::milliseconds(3);  // what a misbehaving stream needs to show

bool terminatedWithin(const char* text, std::size_t bytes) {
  return std::memchr(text, '\0', bytes) != nullptr;
}

std::string rateText(ASIOSampleRate rate) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", rate);
  return text;
}

}  // namespace

SequenceRunner::SequenceRunner(const Sequence& sequence, RunnerOptions options, HangGuard& guard)
    : sequence(sequence), options(options), guard(guard), host(sequence.action, sequence.hostTakesTimeInfo) {}

std::vector<std::string> SequenceRunner::run() {
  const std::optional<host::InstalledDriver> installed = host::findInstalledDriver("Zelvo Audio");
  if (!installed || !installed->clsidValid) return {"the driver is not registered"};
  clsid = installed->clsid;
  guard.arm("creation", context());
  const HRESULT created = host::AsioDriver::create(clsid, driver);
  guard.disarm();
  if (FAILED(created) || !driver) return {"creation failed with " + std::to_string(created)};
  host.setDriver(driver->get());
  for (stepIndex = 0; stepIndex < sequence.steps.size() && state != 0; ++stepIndex) {
    const Step& step = sequence.steps[stepIndex];
    guard.arm(describe(step), context());
    stateBefore = state;
    execute(step);
    guard.disarm();
    for (std::string& violation : host.takeViolations()) check(false, violation);
  }
  stateBefore = state;
  if (state != 0) doRelease();
  for (std::string& violation : host.takeViolations()) check(false, violation);
  return faults;
}

std::string SequenceRunner::context() const {
  return describe(sequence) + "  at step " + std::to_string(stepIndex) + "\n";
}

void SequenceRunner::check(bool holds, const std::string& what) {
  if (holds) return;
  const std::string where = stepIndex < sequence.steps.size() ? "step " + std::to_string(stepIndex) + " " +
                                                                    describe(sequence.steps[stepIndex])
                                                              : std::string("the final Release");
  faults.push_back(where + " in state " + std::to_string(stateBefore) + ": " + what);
}

bool SequenceRunner::streamMayRun() const {
  return state == 4;
}

void SequenceRunner::streamEnded(const char* call) {
  host.allowSwitches(streamMayRun());
  if (!streamMayRun())
    check(host.callbacksRunning() == 0, std::string(call) + " returned while a buffer switch still ran");
}

std::optional<SequenceRunner::BufferSizes> SequenceRunner::bufferSizes() const {
  BufferSizes sizes;
  if ((*driver)->getBufferSize(&sizes.minimum, &sizes.maximum, &sizes.preferred, &sizes.granularity) !=
      ASE_OK)
    return std::nullopt;
  return sizes;
}

LONG SequenceRunner::resolveSize(SizeKind kind, const BufferSizes& sizes) const {
  switch (kind) {
    case SizeKind::minimum:
      return sizes.minimum;
    case SizeKind::preferred:
      return sizes.preferred;
    case SizeKind::maximum:
      return sizes.maximum;
    case SizeKind::between:
      if (sizes.granularity > 0)
        return sizes.minimum + (sizes.maximum - sizes.minimum) / sizes.granularity / 3 * sizes.granularity;
      return sizes.preferred;
    case SizeKind::zero:
      return 0;
    case SizeKind::negative:
      return -1;
    case SizeKind::belowMinimum:
      return sizes.minimum - 1;
    case SizeKind::aboveMaximum:
      return sizes.maximum + 1;
    case SizeKind::huge:
      return 1 << 24;
  }
  return 0;
}

DWORD SequenceRunner::periodMs() const {
  if (rate <= 0 || bufferSize <= 0) return 10;
  return static_cast<DWORD>(bufferSize * 1000.0 / rate / options.timeScale) + 1;
}

void SequenceRunner::execute(const Step& step) {
  switch (step.op) {
    case Op::init:
      return doInit();
    case Op::queryInterface:
      return doQueryInterface(step.variant);
    case Op::getDriverName:
    case Op::getErrorMessage:
      return doText(step.op, step.variant);
    case Op::getDriverVersion:
      (void)(*driver)->getDriverVersion();  // any number is a version
      return;
    case Op::getChannels:
      return doChannels(step.variant);
    case Op::getLatencies:
      return doLatencies(step.variant);
    case Op::getBufferSize:
      return doBufferSize(step.variant);
    case Op::canSampleRate:
      return doCanSampleRate(step.variant);
    case Op::getSampleRate:
      return doGetSampleRate(step.variant);
    case Op::setSampleRate:
      return doSetSampleRate(step.variant);
    case Op::getClockSources:
      return doClockSources(step.variant);
    case Op::setClockSource:
      return doClockSource(step.variant);
    case Op::getSamplePosition:
      return doSamplePosition(step.variant);
    case Op::getChannelInfo:
      return doChannelInfo(step.variant);
    case Op::future:
      return doFuture(step.variant);
    case Op::outputReady: {
      // While the driver calls the host, only the host's callback knows that a half is ready: from
      // another thread the call would hand over a half the callback may still be writing. The
      // callback action makes that call; here it is made outside a run only.
      if (state == 4) return;
      const ASIOError result = (*driver)->outputReady();
      check(result == ASE_OK || result == ASE_NotPresent, "outputReady returned " + errorName(result));
      return;
    }
    case Op::createBuffers:
      return doCreateBuffers(step);
    case Op::disposeBuffers:
      return doDispose();
    case Op::start:
      return doStart();
    case Op::stop:
      return doStop();
    case Op::run:
      return doRun(step.variant);
    case Op::release:
      return doRelease();
  }
}

void SequenceRunner::doInit() {
  const ASIOBool result = (*driver)->init(nullptr);
  if (state > 1) return;  // a second init: only that nothing is made twice, which the layer's counts show
  check(result == ASIOTrue, "init failed with the device present");
  if (result != ASIOTrue) return;
  state = 2;
  ASIOSampleRate current = 0;
  check((*driver)->getSampleRate(&current) == ASE_OK && current > 0, "no sample rate after init");
  rate = current;
}

void SequenceRunner::doQueryInterface(int variant) {
  static constexpr GUID otherIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID* iids[] = {&IID_IUnknown, &clsid, &otherIid, &IID_IUnknown};
  void* object = reinterpret_cast<void*>(1);
  const HRESULT result = (*driver)->QueryInterface(*iids[variant], variant == 3 ? nullptr : &object);
  if (variant == 3) return check(FAILED(result), "QueryInterface with a null out succeeded");
  if (variant == 2)
    return check(result == E_NOINTERFACE && object == nullptr,
                 "QueryInterface of another IID gave an object");
  check(result == S_OK && object != nullptr, "QueryInterface of IUnknown or the class ID failed");
  if (SUCCEEDED(result) && object != nullptr) (void)static_cast<IUnknown*>(object)->Release();
}

void SequenceRunner::doText(Op op, int variant) {
  constexpr std::size_t nameBytes = 32;
  constexpr std::size_t messageBytes = 124;
  char text[messageBytes + 4];
  std::memset(text, 0x7F, sizeof(text));
  char* buffer = variant == 0 ? text : nullptr;
  if (op == Op::getDriverName) {
    (*driver)->getDriverName(buffer);
    if (buffer == nullptr) return;
    check(terminatedWithin(text, nameBytes) && text[0] != '\0', "getDriverName gave no terminated name");
    return;
  }
  (*driver)->getErrorMessage(buffer);
  if (buffer == nullptr) return;
  const bool untouched = text[0] == 0x7F && text[1] == 0x7F;
  check(untouched || terminatedWithin(text, messageBytes), "getErrorMessage wrote an unterminated message");
  check(text[messageBytes] == 0x7F, "getErrorMessage wrote past its 124 bytes");
}

void SequenceRunner::doChannels(int variant) {
  LONG inputs = -5;
  LONG outputs = -5;
  const ASIOError result = (*driver)->getChannels(variant == 1 || variant == 3 ? nullptr : &inputs,
                                                  variant == 2 || variant == 3 ? nullptr : &outputs);
  if (state < 2) return check(result != ASE_OK, "getChannels before init returned ASE_OK");
  check(result == ASE_OK, "getChannels returned " + errorName(result));
  if (variant == 0)
    check(inputs == 0 && outputs > 0,
          "channels " + std::to_string(inputs) + " in, " + std::to_string(outputs) + " out");
}

void SequenceRunner::doLatencies(int variant) {
  LONG input = -5;
  LONG output = -5;
  const ASIOError result =
      variant == 0 ? (*driver)->getLatencies(&input, &output) : (*driver)->getLatencies(nullptr, nullptr);
  if (state < 2) return check(result != ASE_OK, "getLatencies before init returned ASE_OK");
  check(result == ASE_OK || (variant == 1 && result == ASE_InvalidParameter),
        "getLatencies returned " + errorName(result));
  if (variant == 0 && result == ASE_OK)
    check(input >= 0 && output >= 0,
          "latencies " + std::to_string(input) + " and " + std::to_string(output) + " (negative)");
}

void SequenceRunner::doBufferSize(int variant) {
  BufferSizes sizes{-5, -5, -5, -99};
  ASIOError result = ASE_OK;
  if (variant == 0)
    result = (*driver)->getBufferSize(&sizes.minimum, &sizes.maximum, &sizes.preferred, &sizes.granularity);
  else if (variant == 1)
    result = (*driver)->getBufferSize(nullptr, nullptr, nullptr, nullptr);
  else
    result = (*driver)->getBufferSize(nullptr, nullptr, &sizes.preferred, nullptr);
  if (state < 2) return check(result != ASE_OK, "getBufferSize before init returned ASE_OK");
  check(result == ASE_OK || (variant != 0 && result == ASE_InvalidParameter),
        "getBufferSize returned " + errorName(result));
  if (variant == 0 && result == ASE_OK)
    check(sizes.minimum > 0 && sizes.minimum <= sizes.preferred && sizes.preferred <= sizes.maximum &&
              sizes.granularity >= -1,
          "buffer sizes " + std::to_string(sizes.minimum) + " <= " + std::to_string(sizes.preferred) +
              " <= " + std::to_string(sizes.maximum) + ", granularity " + std::to_string(sizes.granularity));
}

void SequenceRunner::doCanSampleRate(int variant) {
  const RateShape& shape = rateShapes[variant];
  const ASIOError result = (*driver)->canSampleRate(shape.rate);
  if (state < 2 || !shape.plausible)
    check(result != ASE_OK, "canSampleRate(" + rateText(shape.rate) + ") returned ASE_OK");
}

void SequenceRunner::doGetSampleRate(int variant) {
  ASIOSampleRate current = -1;
  const ASIOError result = (*driver)->getSampleRate(variant == 0 ? &current : nullptr);
  if (state < 2) return check(result != ASE_OK, "getSampleRate before init returned ASE_OK");
  if (variant != 0)
    return check(result == ASE_OK || result == ASE_InvalidParameter,
                 "getSampleRate(null) returned " + errorName(result));
  check(result == ASE_OK && current == rate, "getSampleRate gave " + rateText(current) + " (" +
                                                 errorName(result) + "), the rate set is " + rateText(rate));
}

void SequenceRunner::doSetSampleRate(int variant) {
  const RateShape& shape = rateShapes[variant];
  const ASIOError offered = (*driver)->canSampleRate(shape.rate);
  const std::size_t resetRequests = host.messageCount(kAsioResetRequest);
  const ASIOError result = (*driver)->setSampleRate(shape.rate);
  const std::string call = "setSampleRate(" + rateText(shape.rate) + ")";
  if (state < 2 || !shape.plausible) return check(result != ASE_OK, call + " returned ASE_OK");
  check((result == ASE_OK) == (offered == ASE_OK),
        call + " returned " + errorName(result) + " where canSampleRate returned " + errorName(offered));
  if (result != ASE_OK) return;
  const bool changed = shape.rate != rate;
  rate = shape.rate;
  ASIOSampleRate current = 0;
  check((*driver)->getSampleRate(&current) == ASE_OK && current == rate,
        "getSampleRate gave " + rateText(current) + " after " + call);
  if (changed && state >= 3)
    check(host.messageCount(kAsioResetRequest) > resetRequests,
          "a rate change while buffers exist asked the host for no reset");
}

void SequenceRunner::doClockSources(int variant) {
  ASIOClockSource clocks[4];
  std::memset(clocks, 0x7F, sizeof(clocks));
  LONG count = variant == 0 ? 4 : variant == 1 ? 0 : 2;
  const ASIOError result =
      (*driver)->getClockSources(variant == 0 ? clocks : nullptr, variant == 2 ? nullptr : &count);
  if (state < 2) return check(result != ASE_OK, "getClockSources before init returned ASE_OK");
  if (variant >= 2) return check(result != ASE_OK, "getClockSources without room returned ASE_OK");
  if (variant == 1)
    return check(result == ASE_OK || result == ASE_InvalidParameter,
                 "getClockSources(0) returned " + errorName(result));
  check(result == ASE_OK && count >= 1 && count <= 4 && clocks[0].isCurrentSource == ASIOTrue &&
            terminatedWithin(clocks[0].name, sizeof(clocks[0].name)),
        "getClockSources gave " + std::to_string(count) + " sources (" + errorName(result) + ")");
}

void SequenceRunner::doClockSource(int variant) {
  const LONG references[] = {0, 7, -1};
  const ASIOError result = (*driver)->setClockSource(references[variant]);
  if (state < 2 || variant == 1)
    return check(result != ASE_OK,
                 "setClockSource(" + std::to_string(references[variant]) + ") returned ASE_OK");
  if (variant == 0) check(result == ASE_OK, "setClockSource(0) returned " + errorName(result));
}

void SequenceRunner::doSamplePosition(int variant) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  const ASIOError result =
      (*driver)->getSamplePosition(variant == 2 ? nullptr : &position, variant == 0 ? &stamp : nullptr);
  if (state < 2) return check(result != ASE_OK, "getSamplePosition before init returned ASE_OK");
  check(result == ASE_OK || (variant == 2 && result == ASE_InvalidParameter),
        "getSamplePosition returned " + errorName(result));
  if (variant == 2 || result != ASE_OK || state != 4) return;
  const std::uint64_t now = (std::uint64_t{position.hi} << 32) | position.lo;
  check(now >= lastQueriedPosition, "the sample position went back from " +
                                        std::to_string(lastQueriedPosition) + " to " + std::to_string(now));
  lastQueriedPosition = now;
}

void SequenceRunner::doChannelInfo(int variant) {
  ASIOChannelInfo info{};
  const LONG channels[] = {0, 1, 2, -1, 0};
  const ASIOError result = [&] {
    if (variant == 5) return (*driver)->getChannelInfo(nullptr);
    info.channel = channels[variant];
    info.isInput = variant == 4 ? ASIOTrue : ASIOFalse;
    std::memset(info.name, 0x7F, sizeof(info.name));
    return (*driver)->getChannelInfo(&info);
  }();
  if (state < 2 || variant >= 2)
    return check(result != ASE_OK, "getChannelInfo of a channel that does not exist returned ASE_OK");
  check(
      result == ASE_OK && asio::sampleBits(info.type) != 0 && terminatedWithin(info.name, sizeof(info.name)),
      "getChannelInfo of an output gave " + errorName(result) + ", type " + std::to_string(info.type));
}

void SequenceRunner::doFuture(int variant) {
  ASIOIoFormat format{kASIOPCMFormat, {}};
  struct Call {
    LONG selector;
    bool withRecord;
    LONG formatType;
    bool mayAnswer;  // ASE_SUCCESS is a possible answer
  };
  constexpr Call calls[] = {{kAsioCanTimeInfo, false, 0, true},
                            {kAsioCanTimeCode, false, 0, true},
                            {kAsioSetIoFormat, true, 0, true},
                            {kAsioSetIoFormat, false, 0, false},
                            {kAsioSetIoFormat, true, 5, false},
                            {kAsioGetIoFormat, true, 0, true},
                            {kAsioGetIoFormat, false, 0, false},
                            {0, false, 0, false},
                            {17, false, 0, false},
                            {0x7FFFFFFF, false, 0, false},
                            {kAsioEnableTimeCodeRead, false, 0, true},
                            {kAsioCanDoIoFormat, false, 0, true}};
  const Call& call = calls[variant];
  format.FormatType = call.formatType;
  const ASIOError result = (*driver)->future(call.selector, call.withRecord ? &format : nullptr);
  check(result != ASE_OK, "future returned ASE_OK, which is no answer of future");
  if (!call.mayAnswer)
    check(result != ASE_SUCCESS, "future succeeded on a selector or record it cannot take");
}

void SequenceRunner::doCreateBuffers(const Step& step) {
  const BufferRequestShape& shape = bufferRequestShapes[step.variant];
  const std::optional<BufferSizes> sizes = state >= 2 ? bufferSizes() : std::nullopt;
  const LONG size = sizes ? resolveSize(step.size, *sizes) : 480;
  // A buffer set exists only from a refused-or-not call in state 2: then the live array is handed in.
  const bool intoLiveSet = state == 2;
  std::vector<ASIOBufferInfo> scratch;
  std::vector<ASIOBufferInfo>& entries = intoLiveSet ? host.liveEntries() : scratch;
  entries.clear();
  for (LONG k = 0; k < shape.entryCount; ++k)
    entries.push_back(
        {shape.entries[k].isInput ? ASIOTrue : ASIOFalse, shape.entries[k].channel, {nullptr, nullptr}});
  ASIOCallbacks callbacks = host.callbacks();
  if (intoLiveSet) {
    ASIOChannelInfo info{};
    info.channel = 0;
    const bool typed = (*driver)->getChannelInfo(&info) == ASE_OK;
    host.setHalfBytes(typed ? asio::bytesForSamples(info.type, static_cast<std::uint32_t>(std::max(size, 0)))
                            : 0);
    bufferSize = size;
    host.setPeriodMs(periodMs());
    host.newRun();
    lastQueriedPosition = 0;
    // A start asked for before the buffers makes the 64-bit build stream before createBuffers returns.
    host.allowSwitches(earlyStart);
  }
  const std::size_t switchesBefore = host.switchCount();
  const ASIOError result =
      (*driver)->createBuffers(shape.nullArray ? nullptr : entries.data(), shape.numChannels, size,
                               shape.nullCallbacks ? nullptr : &callbacks);
  const std::string call = "createBuffers(" + std::string(shape.name) + ", " + std::to_string(size) + ")";
  if (!intoLiveSet) {
    check(result != ASE_OK, call + " returned ASE_OK while " +
                                (state < 2 ? std::string("not initialised") : std::string("buffers exist")));
    return;
  }
  const bool plausibleSize = static_cast<int>(step.size) < plausibleSizeKinds;
  if (result != ASE_OK) {
    check(!(shape.expect == Expect::success && plausibleSize), call + " returned " + errorName(result));
    if (shape.expect == Expect::success && !plausibleSize)
      check(result == ASE_InvalidParameter, call + " refused the size with " + errorName(result));
    earlyStart = false;  // the refusal disposed of what it had prepared, the start request with it
    streamEnded("a refused createBuffers");
    check(host.switchCount() == switchesBefore, "a refused createBuffers switched buffers");
    return;
  }
  state = earlyStart ? 4 : 3;
  earlyStart = false;
  if (shape.expect == Expect::failure || !plausibleSize) check(false, call + " returned ASE_OK");
  // A set of a size outside the range goes at once, so that nothing streams through halves the host
  // may overrun.
  if (!plausibleSize) return doDispose();
  outputsStream = false;
  for (const ASIOBufferInfo& entry : entries) {
    if (entry.isInput != ASIOFalse) {
      check(entry.buffers[0] == nullptr && entry.buffers[1] == nullptr, "an absent input got buffers");
      continue;
    }
    const bool both =
        entry.buffers[0] != nullptr && entry.buffers[1] != nullptr && entry.buffers[0] != entry.buffers[1];
    check(both, "output " + std::to_string(entry.channelNum) + " got no two halves");
    outputsStream = outputsStream || both;
  }
  host.allowSwitches(streamMayRun());
  if (state == 4) checkStartedByCreation();
}

void SequenceRunner::checkStartedByCreation() {
  test::StatusBlockView block;
  check(block.open() && blockLoad(block->driverState) == 4,
        "createBuffers after a start request did not leave the driver running");
  if (!outputsStream) return;
  const auto timeout = std::chrono::milliseconds(3000 + 4 * periodMs());
  check(host.waitForSwitchCount(host.switchCount() + 1, timeout),
        "no buffer switch within " + std::to_string(timeout.count()) +
            " ms of a createBuffers that took an earlier start request");
}

void SequenceRunner::doDispose() {
  const ASIOError result = (*driver)->disposeBuffers();
  if (state < 2) return check(result != ASE_OK, "disposeBuffers before init returned ASE_OK");
  earlyStart = false;      // an initialised driver withdraws a start request with its buffers
  if (state == 2) return;  // without buffers, ASE_OK and ASE_InvalidMode are both fair answers
  check(result == ASE_OK, "disposeBuffers returned " + errorName(result));
  state = 2;
  outputsStream = false;
  streamEnded("disposeBuffers");
}

void SequenceRunner::doStart() {
  if (state < 3) {
    const ASIOError result = (*driver)->start();
    if (state < 2) check(result != ASE_OK, "start before init returned ASE_OK");
    // The 64-bit build keeps an accepted request for the next buffers; a refused start leaves none.
    earlyStart = !options.kernelStreaming && state == 2 && result == ASE_OK;
    return;
  }
  host.newRun();
  lastQueriedPosition = 0;
  host.allowSwitches(true);
  const ASIOError result = (*driver)->start();
  check(result == ASE_OK, "start with buffers returned " + errorName(result));
  if (result == ASE_OK) state = 4;
  host.allowSwitches(streamMayRun());
}

void SequenceRunner::doStop() {
  const ASIOError result = (*driver)->stop();
  earlyStart = false;
  if (state < 2) return check(result != ASE_OK, "stop before init returned ASE_OK");
  if (state >= 3) check(result == ASE_OK, "stop returned " + errorName(result));
  if (state == 4) state = 3;
  streamEnded("stop");
}

void SequenceRunner::doRun(int variant) {
  const std::size_t wanted = static_cast<std::size_t>(variant) + 1;
  if (!(streamMayRun() && outputsStream)) {
    std::this_thread::sleep_for(settleTime);
    return;
  }
  const std::size_t target = host.switchCount() + wanted;
  const auto timeout = std::chrono::milliseconds(3000 + 4 * periodMs() * wanted);
  check(host.waitForSwitchCount(target, timeout),
        "no buffer switch within " + std::to_string(timeout.count()) + " ms of running");
}

void SequenceRunner::doRelease() {
  host.setDriver(nullptr);
  driver.reset();
  state = 0;
  streamEnded("Release");
  std::this_thread::sleep_for(settleTime);
}

}  // namespace zelvo::fuzz
