#include "panel/panel_choices.h"

#include <algorithm>
#include <array>

#include "driver/core/shared_status_block.h"

namespace zelvo::panel {
namespace {

constexpr DWORD shortestPeriod = minimumBufferPeriodSetting;
constexpr DWORD longestPeriod = maximumBufferPeriodSetting;
constexpr DWORD granularity = 10;  // 1 ms

constexpr std::array<DWORD, 26> periods{20,   30,   40,   50,   60,   70,   80,   90,  100,
                                        120,  150,  200,  250,  300,  400,  500,  600, 800,
                                        1000, 1200, 1500, 2000, 2500, 3000, 4000, 5000};

struct DepthBit {
  DWORD bit;
  DWORD bits;
};
constexpr std::array<DepthBit, 3> depthBits{{{1, 16}, {2, 24}, {3, 32}}};

constexpr bool periodsHonoured() {
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (periods[i] < shortestPeriod || periods[i] > longestPeriod || periods[i] % granularity != 0)
      return false;
    if (i > 0 && periods[i] <= periods[i - 1]) return false;
  }
  return periods.front() == shortestPeriod && periods.back() == longestPeriod;
}
static_assert(periodsHonoured());

}  // namespace

std::span<const DWORD> offeredBufferPeriods() {
  return periods;
}

bool isHonouredBufferPeriod(DWORD tenthsOfMs) {
  return tenthsOfMs >= shortestPeriod && tenthsOfMs <= longestPeriod && tenthsOfMs % granularity == 0;
}

std::vector<DWORD> bufferPeriodChoices(DWORD currentSetting) {
  std::vector<DWORD> choices(periods.begin(), periods.end());
  if (isHonouredBufferPeriod(currentSetting) && !std::ranges::binary_search(choices, currentSetting))
    choices.insert(std::ranges::upper_bound(choices, currentSetting), currentSetting);
  return choices;
}

std::vector<DWORD> bitDepthChoices(DWORD supportedDepthMask) {
  std::vector<DWORD> choices;
  for (const DepthBit& depth : depthBits)
    if ((supportedDepthMask & (DWORD{1} << depth.bit)) != 0) choices.push_back(depth.bits);
  return choices;
}

bool isSupportedBitDepth(DWORD bits, DWORD supportedDepthMask) {
  return std::ranges::any_of(depthBits, [&](const DepthBit& depth) {
    return depth.bits == bits && (supportedDepthMask & (DWORD{1} << depth.bit)) != 0;
  });
}

}  // namespace zelvo::panel
