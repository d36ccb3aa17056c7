// Seeded sequences of IASIO calls, as a host might make them and as no host should. A sequence is
// made from its seed alone, so a seed names the same calls whatever the driver answers: the
// generator follows the state the calls would reach if the driver refused exactly the implausible
// ones, and picks the next call by that state, mostly in a host's order, sometimes out of it.
//
// Each call comes in argument shapes (the tables below): plausible ones a careful host uses, and
// implausible ones (null pointers, channels that do not exist, sizes outside the driver's range,
// rates that are no rate at all).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asio/asio.h"

namespace zelvo::fuzz {

enum class Op {
  init,
  queryInterface,
  getDriverName,
  getDriverVersion,
  getErrorMessage,
  getChannels,
  getLatencies,
  getBufferSize,
  canSampleRate,
  getSampleRate,
  setSampleRate,
  getClockSources,
  setClockSource,
  getSamplePosition,
  getChannelInfo,
  future,
  outputReady,
  createBuffers,
  disposeBuffers,
  start,
  stop,
  run,      // the host lets the stream play for a few buffer switches (or a moment when nothing plays)
  release,  // the host's last Release, in whatever state the driver is
};

std::string_view opName(Op op);

// What the host does inside its buffer-switch callback besides filling the half, for a whole
// sequence; the once-only actions happen at one switch of each run.
enum class CallbackAction {
  none,
  samplePosition,  // getSamplePosition at every switch (hosts do)
  outputReady,     // outputReady at every switch (hosts do)
  startInside,     // start from the callback (outside the contract: must be refused)
  stopInside,      // stop from the callback (likewise)
  disposeInside,   // disposeBuffers from the callback (likewise)
  createInside,    // createBuffers from the callback (likewise)
  holdUp,          // the callback takes about one and a half periods, once
  referencePair,   // AddRef and Release from the callback: the object must stay
};

std::string_view actionName(CallbackAction action);

// How the buffer size of a createBuffers relates to the driver's getBufferSize answer.
enum class SizeKind {
  minimum,
  preferred,
  maximum,
  between,
  zero,
  negative,
  belowMinimum,
  aboveMaximum,
  huge
};

// An ASIOBufferInfo of a shape: direction and channel number.
struct EntryShape {
  bool isInput;
  LONG channel;
};

// The outcome a shape must have when the driver is initialised and has no buffers yet.
enum class Expect { success, failure, either };

struct BufferRequestShape {
  std::string_view name;
  std::array<EntryShape, 3> entries;
  LONG entryCount;     // entries used from the array
  LONG numChannels;    // what the host passes (may lie about entryCount)
  bool nullArray;      // bufferInfos is null
  bool nullCallbacks;  // callbacks is null
  Expect expect;       // with a plausible size
  bool hasOutput;      // a plausible request gives some output channel buffers
};

inline constexpr BufferRequestShape bufferRequestShapes[] = {
    {"outputs 0 1", {{{false, 0}, {false, 1}}}, 2, 2, false, false, Expect::success, true},
    {"output 0", {{{false, 0}}}, 1, 1, false, false, Expect::success, true},
    {"output 1", {{{false, 1}}}, 1, 1, false, false, Expect::success, true},
    {"outputs 1 0", {{{false, 1}, {false, 0}}}, 2, 2, false, false, Expect::success, true},
    {"input 0, outputs 0 1",
     {{{true, 0}, {false, 0}, {false, 1}}},
     3,
     3,
     false,
     false,
     Expect::success,
     true},
    {"input 0 only", {{{true, 0}}}, 1, 1, false, false, Expect::either, false},
    {"no entries", {}, 0, 0, false, false, Expect::either, false},
    {"output 2 (absent)", {{{false, 0}, {false, 2}}}, 2, 2, false, false, Expect::failure, true},
    {"output -1", {{{false, -1}}}, 1, 1, false, false, Expect::failure, true},
    {"output 0 twice", {{{false, 0}, {false, 0}}}, 2, 2, false, false, Expect::failure, true},
    {"null array", {}, 0, 2, true, false, Expect::failure, true},
    {"count -1", {{{false, 0}}}, 1, -1, false, false, Expect::failure, true},
    {"null callbacks", {{{false, 0}, {false, 1}}}, 2, 2, false, true, Expect::failure, true},
};

struct RateShape {
  ASIOSampleRate rate;
  bool plausible;  // a rate of the drivers' tables (whether this device and build offer it is asked)
};

inline constexpr RateShape rateShapes[] = {
    {44100, true},
    {48000, true},
    {96000, true},
    {192000, true},
    {384000, true},
    {768000, true},
    {2822400, true},
    {5644800, true},
    {22579200, true},
    {32000, true},
    {0, false},
    {-48000, false},
    {1, false},
    {1e12, false},
    {12345, false},
    {__builtin_nan(""), false},
    {__builtin_inf(), false},
};

// The first shapes of each variable-shape call are its plausible ones.
inline constexpr int plausibleSizeKinds = 4;  // minimum, preferred, maximum, between

struct Step {
  Op op;
  int variant;  // the argument shape: an index into the op's table (see sequence_runner.cpp)
  SizeKind size = SizeKind::minimum;  // createBuffers only
};

struct Sequence {
  std::uint64_t seed;
  CallbackAction action;
  bool hostTakesTimeInfo;  // the host answers kAsioSupportsTimeInfo with 1
  std::vector<Step> steps;
};

// The argument shapes of the calls with fixed ones, by variant; createBuffers takes
// bufferRequestShapes and a SizeKind, canSampleRate and setSampleRate take rateShapes.
inline constexpr std::string_view queryInterfaceShapes[] = {"IID_IUnknown", "the class ID", "another IID",
                                                            "null out"};
inline constexpr std::string_view textShapes[] = {"buffer", "null"};
inline constexpr std::string_view channelsShapes[] = {"both", "inputs null", "outputs null", "both null"};
inline constexpr std::string_view latenciesShapes[] = {"both", "both null"};
inline constexpr std::string_view bufferSizeShapes[] = {"all", "all null", "preferred only"};
inline constexpr std::string_view pointerShapes[] = {"pointer", "null"};
inline constexpr std::string_view clockSourcesShapes[] = {"room for 4", "room for 0, null array",
                                                          "null count", "count 2, null array"};
inline constexpr std::string_view clockSourceShapes[] = {"0", "7", "-1"};
inline constexpr std::string_view samplePositionShapes[] = {"both", "position only", "both null"};
inline constexpr std::string_view channelInfoShapes[] = {"output 0",  "output 1",         "output 2 (absent)",
                                                         "output -1", "input 0 (absent)", "null"};
inline constexpr std::string_view futureShapes[] = {
    "kAsioCanTimeInfo",   "kAsioCanTimeCode",    "kAsioSetIoFormat PCM",    "kAsioSetIoFormat null",
    "kAsioSetIoFormat 5", "kAsioGetIoFormat",    "kAsioGetIoFormat null",   "selector 0",
    "selector 17",        "selector 0x7FFFFFFF", "kAsioEnableTimeCodeRead", "kAsioCanDoIoFormat null"};
inline constexpr std::string_view runShapes[] = {"1 switch", "2 switches", "3 switches"};

// The names of an op's fixed argument shapes; empty for createBuffers, the rate calls and calls
// without arguments worth varying.
std::span<const std::string_view> shapeNames(Op op);
// The number of argument shapes of an op (1 for calls without arguments worth varying).
int variantCount(Op op);

Sequence generateSequence(std::uint64_t seed);

// One line per step, for reports.
std::string describe(const Step& step);
std::string describe(const Sequence& sequence);

}  // namespace zelvo::fuzz
