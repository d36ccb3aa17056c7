// What a person may choose in the panel: the buffer periods the driver honours and the bit depths
// the device's supported-depth mask allows. Every value the panel writes comes from these lists.
#pragma once

#include <span>
#include <vector>

#include "platform/win32.h"

namespace zelvo::panel {

// Whole milliseconds from the drivers' shortest buffer (2 ms) to the longest both honour (500 ms,
// the 64-bit driver's limit), in 0.1 ms: the driver's buffer granularity is 1 ms, so each gives a preferred
// size the driver offers.
std::span<const DWORD> offeredBufferPeriods();
bool isHonouredBufferPeriod(DWORD tenthsOfMs);
// The offered periods, with the current setting added in order when the driver honours it.
std::vector<DWORD> bufferPeriodChoices(DWORD currentSetting);

// 16, 24 and 32 bits for the mask's bits 1, 2 and 3, in that order.
std::vector<DWORD> bitDepthChoices(DWORD supportedDepthMask);
bool isSupportedBitDepth(DWORD bits, DWORD supportedDepthMask);

}  // namespace zelvo::panel
