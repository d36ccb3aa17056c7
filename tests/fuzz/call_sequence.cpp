// The sequence generator and the descriptions of its steps.
#include "tests/fuzz/call_sequence.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>

namespace zelvo::fuzz {
namespace {

// Draws from one engine whose output the standard fixes, so a seed gives the same sequence everywhere.
class Draw {
 public:
  // The seed is the engine's whole starting state, so each draw depends on the seed and on the
  // draws before it.
  explicit Draw(std::uint64_t seed) : engine(seed) {}
  // The plain remainder stands in for std::uniform_int_distribution, whose results may differ
  // between standard libraries. n must be above zero: zero would divide by zero, and a negative n
  // would turn into a huge unsigned divisor. The result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(engine() % static_cast<std::uint64_t>(n)); }
  // True for p of the 100 equally wanted values: percent(75) holds for draws 0 to 74. It uses up
  // one draw whatever the answer.
  bool percent(int p) { return below(100) < p; }

 private:
  std::mt19937_64 engine;
};

// One row of a state's table. A weight counts only relative to the sum of its own table, so the
// rows need not add up to 100.
struct WeightedOp {
  Op op;
  int weight;
};

// What a host does next, by the state the calls so far would have reached. Every state keeps some
// weight on calls that do not belong there.
constexpr WeightedOp createdOps[] = {
    {Op::init, 60},         {Op::getChannels, 4},    {Op::getBufferSize, 4},     {Op::createBuffers, 4},
    {Op::start, 4},         {Op::stop, 3},           {Op::disposeBuffers, 3},    {Op::getSampleRate, 3},
    {Op::setSampleRate, 3}, {Op::getChannelInfo, 3}, {Op::getSamplePosition, 3}, {Op::outputReady, 2},
    {Op::release, 4}};
constexpr WeightedOp initialisedOps[] = {{Op::init, 2},
                                         {Op::queryInterface, 2},
                                         {Op::getDriverName, 2},
                                         {Op::getDriverVersion, 1},
                                         {Op::getErrorMessage, 2},
                                         {Op::getChannels, 4},
                                         {Op::getLatencies, 3},
                                         {Op::getBufferSize, 4},
                                         {Op::canSampleRate, 5},
                                         {Op::getSampleRate, 3},
                                         {Op::setSampleRate, 8},
                                         {Op::getClockSources, 2},
                                         {Op::setClockSource, 2},
                                         {Op::getSamplePosition, 2},
                                         {Op::getChannelInfo, 4},
                                         {Op::future, 4},
                                         {Op::outputReady, 1},
                                         {Op::createBuffers, 36},
                                         {Op::disposeBuffers, 2},
                                         {Op::start, 4},
                                         {Op::stop, 2},
                                         {Op::run, 1},
                                         {Op::release, 4}};
constexpr WeightedOp preparedOps[] = {{Op::start, 50},
                                      {Op::stop, 4},
                                      {Op::disposeBuffers, 10},
                                      {Op::createBuffers, 4},
                                      {Op::getLatencies, 4},
                                      {Op::getChannelInfo, 3},
                                      {Op::getSamplePosition, 3},
                                      {Op::setSampleRate, 3},
                                      {Op::getBufferSize, 2},
                                      {Op::future, 2},
                                      {Op::outputReady, 2},
                                      {Op::init, 1},
                                      {Op::run, 5},
                                      {Op::getErrorMessage, 1},
                                      {Op::release, 5}};
constexpr WeightedOp runningOps[] = {{Op::run, 50},
                                     {Op::stop, 22},
                                     {Op::disposeBuffers, 6},
                                     {Op::start, 4},
                                     {Op::getSamplePosition, 6},
                                     {Op::getLatencies, 3},
                                     {Op::outputReady, 3},
                                     {Op::getChannelInfo, 2},
                                     {Op::setSampleRate, 3},
                                     {Op::createBuffers, 3},
                                     {Op::future, 2},
                                     {Op::canSampleRate, 2},
                                     {Op::init, 1},
                                     {Op::release, 6}};

// Maps the state generateSequence tracks to its table: 1 created, 2 initialised, 3 buffers
// prepared, 4 running. Any other number would land on the running table too.
std::span<const WeightedOp> opsOf(int state) {
  switch (state) {
    case 1:
      return createdOps;
    case 2:
      return initialisedOps;
    case 3:
      return preparedOps;
    default:
      return runningOps;
  }
}

// Weighted choice: one draw below the sum of the weights is walked down the table. With createdOps
// the sum is 100; a draw of 62 passes init (60), leaves 2, and falls within getChannels (4).
// Reordering rows keeps the odds but changes which call a seed gives.
Op pick(Draw& draw, std::span<const WeightedOp> ops) {
  int total = 0;
  for (const WeightedOp& entry : ops) total += entry.weight;
  int n = draw.below(total);
  for (const WeightedOp& entry : ops) {
    if (n < entry.weight) return entry.op;
    n -= entry.weight;
  }
  // Not reached while the weights are positive, since n starts below their sum and some row must
  // take it.
  return ops.back().op;
}

// The limits are cumulative: 45 in 100 minimum, 31 preferred, 3 maximum, 7 between. The remaining
// 14 share the five implausible kinds through a second draw, so the number of draws used depends
// on the first one.
SizeKind pickSize(Draw& draw) {
  const int n = draw.below(100);
  if (n < 45) return SizeKind::minimum;
  if (n < 76) return SizeKind::preferred;
  if (n < 79) return SizeKind::maximum;
  if (n < 86) return SizeKind::between;
  constexpr SizeKind implausible[] = {SizeKind::zero, SizeKind::negative, SizeKind::belowMinimum,
                                      SizeKind::aboveMaximum, SizeKind::huge};
  return implausible[draw.below(5)];
}

// Both counts follow their tables in the header, so an added row can be drawn without a change
// here. It does alter what existing seeds produce, because the draws are taken modulo these
// counts.
constexpr std::size_t shapeCount = sizeof(bufferRequestShapes) / sizeof(bufferRequestShapes[0]);
constexpr std::size_t rateCount = sizeof(rateShapes) / sizeof(rateShapes[0]);

// Mostly the plausible shapes: the first five request shapes are a careful host's.
int pickRequestShape(Draw& draw) {
  // The second branch can hit the first five again, so with 13 shapes they come up in about 85 of
  // 100 requests (75 + 25 * 5 / 13). The literal 5 relies on the order of bufferRequestShapes.
  return draw.percent(75) ? draw.below(5) : draw.below(static_cast<int>(shapeCount));
}

// Mostly the common PCM rates, sometimes a DSD rate, sometimes no rate at all.
int pickRate(Draw& draw) {
  // The bounds are positions in rateShapes: 0 to 5 run from 44100 to 768000, and 6 to 9 hold the
  // three rates from 2822400 up and then 32000. The last 20 in 100 draw from the whole table,
  // plausible rows included. Moving rows there changes what these ranges mean.
  const int n = draw.below(100);
  if (n < 70) return draw.below(6);
  if (n < 80) return 6 + draw.below(4);
  return draw.below(static_cast<int>(rateCount));
}

}  // namespace

// The enumerator's value is the index, so this list must keep the order and length of Op; a value
// without a name would read past the end.
std::string_view opName(Op op) {
  constexpr std::string_view names[] = {"init",
                                        "QueryInterface",
                                        "getDriverName",
                                        "getDriverVersion",
                                        "getErrorMessage",
                                        "getChannels",
                                        "getLatencies",
                                        "getBufferSize",
                                        "canSampleRate",
                                        "getSampleRate",
                                        "setSampleRate",
                                        "getClockSources",
                                        "setClockSource",
                                        "getSamplePosition",
                                        "getChannelInfo",
                                        "future",
                                        "outputReady",
                                        "createBuffers",
                                        "disposeBuffers",
                                        "start",
                                        "stop",
                                        "run",
                                        "Release"};
  return names[static_cast<int>(op)];
}

// Indexed by the enumerator's value like opName, so a new CallbackAction needs its name at the
// same place.
std::string_view actionName(CallbackAction action) {
  constexpr std::string_view names[] = {
      "nothing",       "getSamplePosition", "outputReady",       "start", "stop", "disposeBuffers",
      "createBuffers", "a hold-up",         "AddRef and Release"};
  return names[static_cast<int>(action)];
}

// The spans refer to constants of static storage, so callers may keep them. A variant drawn for an
// op is an index into the list returned here, which ties the names in a report to the arguments
// meant.
std::span<const std::string_view> shapeNames(Op op) {
  switch (op) {
    case Op::queryInterface:
      return queryInterfaceShapes;
    case Op::getDriverName:
    case Op::getErrorMessage:
      return textShapes;
    case Op::getChannels:
      return channelsShapes;
    case Op::getLatencies:
      return latenciesShapes;
    case Op::getBufferSize:
      return bufferSizeShapes;
    case Op::getSampleRate:
      return pointerShapes;
    case Op::getClockSources:
      return clockSourcesShapes;
    case Op::setClockSource:
      return clockSourceShapes;
    case Op::getSamplePosition:
      return samplePositionShapes;
    case Op::getChannelInfo:
      return channelInfoShapes;
    case Op::future:
      return futureShapes;
    case Op::run:
      return runShapes;
    default:
      return {};
  }
}

// The result is never below 1: generateSequence passes it to Draw::below, where the empty list of
// a call such as start would otherwise mean a division by zero.
int variantCount(Op op) {
  switch (op) {
    case Op::canSampleRate:
    case Op::setSampleRate:
      return static_cast<int>(rateCount);
    case Op::createBuffers:
      return static_cast<int>(shapeCount);
    default:
      return std::max(1, static_cast<int>(shapeNames(op).size()));
  }
}

// The order and number of draws are part of a seed's meaning: time info, action, length, then each
// step's op and arguments. An extra draw anywhere shifts all later ones, and a seed noted from an
// earlier report then names other calls.
Sequence generateSequence(std::uint64_t seed) {
  Draw draw(seed);
  Sequence sequence{seed, CallbackAction::none, draw.percent(75), {}};
  constexpr CallbackAction actions[] = {
      CallbackAction::none,         CallbackAction::samplePosition, CallbackAction::outputReady,
      CallbackAction::startInside,  CallbackAction::stopInside,     CallbackAction::disposeInside,
      CallbackAction::createInside, CallbackAction::holdUp,         CallbackAction::referencePair};
  // The list contains none as well, so about 47 of 100 sequences have no callback action (40 + 60
  // / 9) and each of the other eight actions gets about 7.
  sequence.action =
      draw.percent(40) ? CallbackAction::none : actions[draw.below(static_cast<int>(std::size(actions)))];

  // Gives 6 to 25 steps, unless a drawn release ends the sequence sooner.
  const int length = 6 + draw.below(20);
  int state = 1;  // the state the calls would reach when the driver refuses exactly the implausible ones
  for (int n = 0; n < length; ++n) {
    Step step{pick(draw, opsOf(state)), 0};
    if (step.op == Op::createBuffers) {
      step.variant = pickRequestShape(draw);
      step.size = pickSize(draw);
    } else if (step.op == Op::canSampleRate || step.op == Op::setSampleRate) {
      step.variant = pickRate(draw);
    } else {
      step.variant = draw.below(variantCount(step.op));
    }
    sequence.steps.push_back(step);
    switch (step.op) {
      // The maximum keeps a repeated init from taking a prepared or running state back to 2.
      case Op::init:
        state = std::max(state, 2);
        break;
      // Only a request that must succeed moves the state on, and only from 2. "outputs 0 1" with
      // the preferred size leads to 3; the same shape with size huge, or "input 0 only", whose
      // outcome is left open, stays at 2. The size test relies on the plausible kinds coming first
      // in SizeKind.
      case Op::createBuffers: {
        const BufferRequestShape& shape = bufferRequestShapes[step.variant];
        const bool plausibleSize = static_cast<int>(step.size) < plausibleSizeKinds;
        if (state == 2 && shape.expect == Expect::success && plausibleSize) state = 3;
        break;
      }
      case Op::start:
        if (state == 3) state = 4;
        break;
      case Op::stop:
        if (state == 4) state = 3;
        break;
      // From running this skips state 3: the buffers count as gone and the stream as stopped in
      // one call.
      case Op::disposeBuffers:
        if (state > 2) state = 2;
        break;
      default:
        break;
    }
    // Nothing may follow the last Release, as there is no object left to call. Together with the
    // push after the loop, every sequence holds exactly one release, at its end.
    if (step.op == Op::release) return sequence;
  }
  sequence.steps.push_back({Op::release, 0});
  return sequence;
}

std::string describe(const Step& step) {
  std::string text(opName(step.op));
  if (step.op == Op::canSampleRate || step.op == Op::setSampleRate) {
    char rate[32];
    // %g keeps six significant digits, so 44100 prints as is while 2822400 becomes 2.8224e+06.
    std::snprintf(rate, sizeof(rate), "(%g)", rateShapes[step.variant].rate);
    return text + rate;
  }
  if (step.op == Op::createBuffers) {
    // Follows the order of SizeKind, which indexes it.
    constexpr std::string_view sizes[] = {"minimum", "preferred",   "maximum",     "between", "0",
                                          "-1",      "minimum - 1", "maximum + 1", "1 << 24"};
    return text + "(" + std::string(bufferRequestShapes[step.variant].name) + "; size " +
           std::string(sizes[static_cast<int>(step.size)]) + ")";
  }
  const std::span<const std::string_view> names = shapeNames(step.op);
  // An op without named shapes prints empty brackets, as in "start()".
  return text + "(" +
         (names.empty() ? std::string() : std::string(names[static_cast<std::size_t>(step.variant)])) + ")";
}

std::string describe(const Sequence& sequence) {
  std::string text = "seed " + std::to_string(sequence.seed) + ", host " +
                     (sequence.hostTakesTimeInfo ? "takes" : "refuses") + " time info, callback does " +
                     std::string(actionName(sequence.action)) + ":\n";
  // The printed number is the step's index, the form ZELVO_FUZZ_KEEP_STEPS takes.
  for (std::size_t n = 0; n < sequence.steps.size(); ++n)
    text += "  " + std::to_string(n) + ". " + describe(sequence.steps[n]) + "\n";
  return text;
}

}  // namespace zelvo::fuzz
