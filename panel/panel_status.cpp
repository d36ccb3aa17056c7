#include "panel/panel_status.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "panel/block_snapshot.h"

namespace zelvo::panel {
namespace {

constexpr const char* dash = "-";  // a value not known now

// Bit k of the supported-rate mask stands for entry k (the 32-bit driver uses the first nine).
constexpr std::array<DWORD, 11> tableRates{32000,  44100,  48000,  88200,  96000, 176400,
                                           192000, 352800, 384000, 705600, 768000};
constexpr DWORD dsdBaseRate = 44100;   // DSD64 is 64 times this
constexpr DWORD dsdCarrierBits = 32;   // native DSD: 32 bits per carrier sample
constexpr DWORD dopBitsPerFrame = 16;  // DoP: 16 DSD bits per PCM frame
constexpr DWORD thirtyTwoBitMaskBit = DWORD{1} << 3;

constexpr std::array<const char*, 5> stateNames{"Loaded (not initialised)", "Loaded (not initialised)",
                                                "Initialised", "Prepared", "Running"};

template <typename... Values>
std::string format(const char* pattern, Values... values) {
  char text[96];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

// A decimal number with at most digits decimals and no trailing zeros: 44.1, 48, 2.8224.
std::string decimal(double value, int digits) {
  std::string text = format("%.*f", digits, value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// "DSD64" for a DSD bit rate of 64 x 44100 Hz; empty for a rate that is none of DSD64 to DSD512.
std::string dsdName(ULONGLONG bitRate) {
  for (DWORD multiple : {64u, 128u, 256u, 512u})
    if (bitRate == ULONGLONG{multiple} * dsdBaseRate) return format("DSD%u", multiple);
  return {};
}

std::string formatText(const SharedStatusBlock& block) {
  const DWORD rate = block.streamSampleRate;
  if (block.nativeDsdMode != 0) {
    const ULONGLONG bitRate = ULONGLONG{rate} * dsdCarrierBits;
    const std::string name = dsdName(bitRate);
    return name.empty() ? "Native DSD"
                        : "Native " + name + " (" + rateText(static_cast<DWORD>(bitRate)) + ")";
  }
  if (block.dsdSignalPresent != 0) {
    const ULONGLONG bitRate = ULONGLONG{rate} * dopBitsPerFrame;
    const std::string name = dsdName(bitRate);
    return name.empty() ? "DoP" : "DoP, " + name + " (" + rateText(static_cast<DWORD>(bitRate)) + ")";
  }
  return block.bitDepthInUse != 0 ? format("PCM %u-bit", static_cast<unsigned>(block.bitDepthInUse)) : "PCM";
}

// The buffer in use: after createBuffers the host's size in samples, before it the period.
std::string bufferText(const SharedStatusBlock& block) {
  if (block.driverState >= 3) {
    const DWORD samples = block.currentBuffer;
    if (block.streamSampleRate == 0) return format("%u samples", static_cast<unsigned>(samples));
    return format("%u samples (", static_cast<unsigned>(samples)) +
           decimal(samples * 1000.0 / block.streamSampleRate, 1) + " ms)";
  }
  return periodText(block.currentBuffer);
}

// The preferred buffer size the driver gives for a period at the stream rate.
std::string bufferSamplesText(DWORD tenthsOfMs, DWORD rate) {
  if (tenthsOfMs == 0 || rate == 0) return {};
  const ULONGLONG samples = ULONGLONG{rate} * tenthsOfMs / 10000;
  return format("= %llu samples at ", samples) + rateText(rate);
}

std::string ratesText(DWORD mask) {
  std::string text;
  for (std::size_t k = 0; k < tableRates.size(); ++k)
    if ((mask & (DWORD{1} << k)) != 0)
      text += (text.empty() ? "" : ", ") + decimal(tableRates[k] / 1000.0, 1);
  return text.empty() ? "none" : text + " kHz";
}

// Native DSD runs at carrier rates with 32-bit samples: the DSD rates whose carriers are supported.
std::string nativeDsdText(DWORD rateMask, DWORD depthMask) {
  std::string text;
  if ((depthMask & thirtyTwoBitMaskBit) != 0)
    for (std::size_t k = 0; k < tableRates.size(); ++k) {
      const std::string name = dsdName(ULONGLONG{tableRates[k]} * dsdCarrierBits);
      if ((rateMask & (DWORD{1} << k)) != 0 && !name.empty()) text += (text.empty() ? "" : ", ") + name;
    }
  return text.empty() ? "none" : text;
}

std::string depthsText(DWORD mask) {
  std::string text;
  for (const auto& [bit, bits] : {std::pair{1, 16}, std::pair{2, 24}, std::pair{3, 32}})
    if ((mask & (DWORD{1} << bit)) != 0) text += (text.empty() ? "" : ", ") + std::to_string(bits);
  return text.empty() ? "none" : text + "-bit";
}

std::string deviceNameText(const SharedStatusBlock& block) {
  const std::size_t length = strnlen(block.deviceName, sizeof(block.deviceName));
  return length == 0 ? dash : std::string(block.deviceName, length);
}

}  // namespace

std::string periodText(DWORD tenthsOfMs) {
  return decimal(tenthsOfMs / 10.0, 1) + " ms";
}

std::string rateText(DWORD hertz) {
  if (hertz >= 1000000) return decimal(hertz / 1e6, 4) + " MHz";
  return decimal(hertz / 1000.0, 1) + " kHz";
}

PanelStatus describeBlock(const SharedStatusBlock* block) {
  PanelStatus status{false, false, dash, "No driver loaded", dash, dash, dash, {}, dash, dash, dash, dash,
                     0,     0,     0};
  if (block == nullptr || !isValidBlock(*block)) return status;
  status.blockPresent = true;
  status.bufferPeriodSetting = block->bufferPeriodSetting;
  status.bitDepthSetting = block->bitDepthSetting;
  status.supportedBitDepthMask = block->supportedBitDepthMask;
  status.sampleRates = ratesText(block->supportedRateMask);
  status.nativeDsd = nativeDsdText(block->supportedRateMask, block->supportedBitDepthMask);
  status.bitDepths = depthsText(block->supportedBitDepthMask);
  status.bufferSamples = bufferSamplesText(block->bufferPeriodSetting, block->streamSampleRate);
  if (!isOwnedBlock(*block)) return status;
  const DWORD state = block->driverState;
  status.driverState =
      state < stateNames.size() ? stateNames[state] : format("Unknown (%u)", static_cast<unsigned>(state));
  status.device = deviceNameText(*block);
  if (state < 2) return status;  // nothing chosen before init
  status.streamExists = state == 3 || state == 4;
  // At the native DSD rates the driver's buffer sizes are fixed; the period does not count there.
  if (block->nativeDsdMode != 0) status.bufferSamples = "not used at DSD rates";
  if (block->streamSampleRate != 0) status.sampleRate = rateText(block->streamSampleRate);
  status.streamFormat = formatText(*block);
  status.buffer = bufferText(*block);
  if (block->bitDepthInUse != 0)
    status.bitDepthInUse = format("%u-bit", static_cast<unsigned>(block->bitDepthInUse));
  return status;
}

}  // namespace zelvo::panel
