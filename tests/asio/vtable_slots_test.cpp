// The IASIO vtable as a host sees it: each slot, called by index through a raw function pointer with
// the calling convention hosts use (stdcall for slots 0-2, thiscall for the rest on 32-bit Windows),
// must reach the method of that slot with its arguments intact and hand back its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "asio/asio.h"

namespace {

using Word = std::uintptr_t;

template <typename T>
Word word(T* pointer) {
  return reinterpret_cast<Word>(pointer);
}
Word word(LONG value) {
  return static_cast<Word>(static_cast<std::intptr_t>(value));
}

// What the last call delivered: the slot it ran in, its integer and pointer arguments, its double.
struct Call {
  int slot = -1;
  std::vector<Word> args;
  double rate = 0;
};

// Every method records its slot and arguments and returns a value unique to the slot.
constexpr LONG resultOf(int slot) {
  return 7000 + slot;
}

class RecordingDriver : public IASIO {
 public:
  Call call;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return record(0, {word(&riid), word(object)});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return record(1, {}); }
  ULONG STDMETHODCALLTYPE Release() override { return record(2, {}); }
  ASIOBool ASIOMETHODCALLTYPE init(void* sysHandle) override { return record(3, {word(sysHandle)}); }
  void ASIOMETHODCALLTYPE getDriverName(char* name) override { record(4, {word(name)}); }
  LONG ASIOMETHODCALLTYPE getDriverVersion() override { return record(5, {}); }
  void ASIOMETHODCALLTYPE getErrorMessage(char* string) override { record(6, {word(string)}); }
  ASIOError ASIOMETHODCALLTYPE start() override { return record(7, {}); }
  ASIOError ASIOMETHODCALLTYPE stop() override { return record(8, {}); }
  ASIOError ASIOMETHODCALLTYPE getChannels(LONG* inputs, LONG* outputs) override {
    return record(9, {word(inputs), word(outputs)});
  }
  ASIOError ASIOMETHODCALLTYPE getLatencies(LONG* input, LONG* output) override {
    return record(10, {word(input), word(output)});
  }
  ASIOError ASIOMETHODCALLTYPE getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferred,
                                             LONG* granularity) override {
    return record(11, {word(minSize), word(maxSize), word(preferred), word(granularity)});
  }
  ASIOError ASIOMETHODCALLTYPE canSampleRate(ASIOSampleRate rate) override { return recordRate(12, rate); }
  ASIOError ASIOMETHODCALLTYPE getSampleRate(ASIOSampleRate* rate) override {
    return record(13, {word(rate)});
  }
  ASIOError ASIOMETHODCALLTYPE setSampleRate(ASIOSampleRate rate) override { return recordRate(14, rate); }
  ASIOError ASIOMETHODCALLTYPE getClockSources(ASIOClockSource* clocks, LONG* count) override {
    return record(15, {word(clocks), word(count)});
  }
  ASIOError ASIOMETHODCALLTYPE setClockSource(LONG reference) override {
    return record(16, {word(reference)});
  }
  ASIOError ASIOMETHODCALLTYPE getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override {
    return record(17, {word(position), word(stamp)});
  }
  ASIOError ASIOMETHODCALLTYPE getChannelInfo(ASIOChannelInfo* info) override {
    return record(18, {word(info)});
  }
  ASIOError ASIOMETHODCALLTYPE createBuffers(ASIOBufferInfo* infos, LONG channels, LONG size,
                                             ASIOCallbacks* callbacks) override {
    return record(19, {word(infos), word(channels), word(size), word(callbacks)});
  }
  ASIOError ASIOMETHODCALLTYPE disposeBuffers() override { return record(20, {}); }
  ASIOError ASIOMETHODCALLTYPE controlPanel() override { return record(21, {}); }
  ASIOError ASIOMETHODCALLTYPE future(LONG selector, void* opt) override {
    return record(22, {word(selector), word(opt)});
  }
  ASIOError ASIOMETHODCALLTYPE outputReady() override { return record(23, {}); }

  // The first virtual of an implementation lands after the interface's last slot.
  virtual LONG ASIOMETHODCALLTYPE implementationOwn(LONG value) { return record(24, {word(value)}); }

 private:
  LONG record(int slot, std::vector<Word> args) {
    call = Call{slot, std::move(args), 0};
    return resultOf(slot);
  }
  LONG recordRate(int slot, double rate) {
    call = Call{slot, {}, rate};
    return resultOf(slot);
  }
};

// Raw calls through the vtable, declared as a host declares them: these spell the conventions out
// (__stdcall, __thiscall; no-ops where there is one convention) instead of using the interface's macro.
template <typename R, typename... A>
R callComSlot(IASIO* object, int slot, A... args) {
  using Slot = R(__stdcall*)(IASIO*, A...);
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Slot>(vtable[slot])(object, args...);
}

template <typename R, typename... A>
R callAsioSlot(IASIO* object, int slot, A... args) {
  using Slot = R(__thiscall*)(IASIO*, A...);
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Slot>(vtable[slot])(object, args...);
}

// Distinct objects whose addresses serve as pointer arguments.
struct Arguments {
  IID iid{};
  void* out = nullptr;
  char text[124] = {};
  LONG longs[4] = {};
  ASIOSampleRate rate = 0;
  ASIOClockSource clocks[2] = {};
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  ASIOChannelInfo channelInfo{};
  ASIOBufferInfo buffers[3] = {};
  ASIOCallbacks callbacks{};
  ASIOIoFormat format{};
};
Arguments arguments;

constexpr LONG kNoResult = 0x5EED;  // what a case returns for a method without a result

struct SlotCase {
  int slot;
  const char* method;
  std::function<LONG(IASIO*)> invoke;
  std::vector<Word> args;
  double rate = 0;
};

const SlotCase kSlots[] = {
    {0,
     "QueryInterface",
     [](IASIO* p) { return callComSlot<HRESULT, const IID*, void**>(p, 0, &arguments.iid, &arguments.out); },
     {word(&arguments.iid), word(&arguments.out)}},
    {1, "AddRef", [](IASIO* p) { return static_cast<LONG>(callComSlot<ULONG>(p, 1)); }, {}},
    {2, "Release", [](IASIO* p) { return static_cast<LONG>(callComSlot<ULONG>(p, 2)); }, {}},
    {3,
     "init",
     [](IASIO* p) { return callAsioSlot<ASIOBool, void*>(p, 3, &arguments.out); },
     {word(&arguments.out)}},
    {4,
     "getDriverName",
     [](IASIO* p) {
       callAsioSlot<void, char*>(p, 4, arguments.text);
       return kNoResult;
     },
     {word(arguments.text)}},
    {5, "getDriverVersion", [](IASIO* p) { return callAsioSlot<LONG>(p, 5); }, {}},
    {6,
     "getErrorMessage",
     [](IASIO* p) {
       callAsioSlot<void, char*>(p, 6, arguments.text + 1);
       return kNoResult;
     },
     {word(arguments.text + 1)}},
    {7, "start", [](IASIO* p) { return callAsioSlot<ASIOError>(p, 7); }, {}},
    {8, "stop", [](IASIO* p) { return callAsioSlot<ASIOError>(p, 8); }, {}},
    {9,
     "getChannels",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, LONG*, LONG*>(p, 9, &arguments.longs[0], &arguments.longs[1]);
     },
     {word(&arguments.longs[0]), word(&arguments.longs[1])}},
    {10,
     "getLatencies",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, LONG*, LONG*>(p, 10, &arguments.longs[2], &arguments.longs[3]);
     },
     {word(&arguments.longs[2]), word(&arguments.longs[3])}},
    {11,
     "getBufferSize",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, LONG*, LONG*, LONG*, LONG*>(
           p, 11, &arguments.longs[3], &arguments.longs[2], &arguments.longs[1], &arguments.longs[0]);
     },
     {word(&arguments.longs[3]), word(&arguments.longs[2]), word(&arguments.longs[1]),
      word(&arguments.longs[0])}},
    {12,
     "canSampleRate",
     [](IASIO* p) { return callAsioSlot<ASIOError, double>(p, 12, 352800.25); },
     {},
     352800.25},
    {13,
     "getSampleRate",
     [](IASIO* p) { return callAsioSlot<ASIOError, ASIOSampleRate*>(p, 13, &arguments.rate); },
     {word(&arguments.rate)}},
    {14,
     "setSampleRate",
     [](IASIO* p) { return callAsioSlot<ASIOError, double>(p, 14, 2822400.5); },
     {},
     2822400.5},
    {15,
     "getClockSources",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, ASIOClockSource*, LONG*>(p, 15, arguments.clocks, &arguments.longs[1]);
     },
     {word(arguments.clocks), word(&arguments.longs[1])}},
    {16,
     "setClockSource",
     [](IASIO* p) { return callAsioSlot<ASIOError, LONG>(p, 16, -123456); },
     {word(-123456)}},
    {17,
     "getSamplePosition",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, ASIOSamples*, ASIOTimeStamp*>(p, 17, &arguments.position,
                                                                    &arguments.stamp);
     },
     {word(&arguments.position), word(&arguments.stamp)}},
    {18,
     "getChannelInfo",
     [](IASIO* p) { return callAsioSlot<ASIOError, ASIOChannelInfo*>(p, 18, &arguments.channelInfo); },
     {word(&arguments.channelInfo)}},
    {19,
     "createBuffers",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, ASIOBufferInfo*, LONG, LONG, ASIOCallbacks*>(
           p, 19, arguments.buffers, 3, 4096, &arguments.callbacks);
     },
     {word(arguments.buffers), word(3), word(4096), word(&arguments.callbacks)}},
    {20, "disposeBuffers", [](IASIO* p) { return callAsioSlot<ASIOError>(p, 20); }, {}},
    {21, "controlPanel", [](IASIO* p) { return callAsioSlot<ASIOError>(p, 21); }, {}},
    {22,
     "future",
     [](IASIO* p) {
       return callAsioSlot<ASIOError, LONG, void*>(p, 22, kAsioSetIoFormat, &arguments.format);
     },
     {word(kAsioSetIoFormat), word(&arguments.format)}},
    {23, "outputReady", [](IASIO* p) { return callAsioSlot<ASIOError>(p, 23); }, {}},
    {24,
     "implementationOwn",
     [](IASIO* p) { return callAsioSlot<LONG, LONG>(p, 24, 0x7FFFFFFF); },
     {word(0x7FFFFFFF)}},
};

void PrintTo(const SlotCase& c, std::ostream* out) {
  *out << "slot " << c.slot << " " << c.method;
}

bool returnsNothing(int slot) {
  return slot == 4 || slot == 6;
}

class VtableSlot : public testing::TestWithParam<SlotCase> {};

TEST_P(VtableSlot, ReachesItsMethodWithArgumentsAndResult) {
  const SlotCase& c = GetParam();
  RecordingDriver driver;
  const LONG result = c.invoke(&driver);

  EXPECT_EQ(driver.call.slot, c.slot) << "slot " << c.slot << " should run " << c.method;
  EXPECT_EQ(driver.call.args, c.args);
  EXPECT_EQ(driver.call.rate, c.rate);
  EXPECT_EQ(result, returnsNothing(c.slot) ? kNoResult : resultOf(c.slot));
}

INSTANTIATE_TEST_SUITE_P(IASIO, VtableSlot, testing::ValuesIn(kSlots),
                         [](const testing::TestParamInfo<SlotCase>& info) {
                           return std::to_string(info.param.slot) + "_" + info.param.method;
                         });

}  // namespace
