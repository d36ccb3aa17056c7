// What the panel shows, as text, for one reading of the status block. Pure: the window only puts
// these strings into its controls, so every rule of what a person sees is here.
#pragma once

#include <string>

#include "driver/core/shared_status_block.h"

namespace zelvo::panel {

struct PanelStatus {
  bool blockPresent;          // some driver has created the block: the settings can be changed
  bool streamExists;          // the owning driver has buffers (prepared or running): a reset can be asked for
  std::string device;         // the device name, or a dash
  std::string driverState;    // "No driver loaded", "Loaded", "Initialised", "Prepared", "Running"
  std::string sampleRate;     // "44.1 kHz", or a dash
  std::string streamFormat;   // "PCM 24-bit", "Native DSD64 (2.8224 MHz)", "DoP, DSD64 (2.8224 MHz)"
  std::string buffer;         // the buffer in use: "512 samples (10.7 ms)" or "10 ms"
  std::string bufferSamples;  // what the chosen period gives at the current rate: "= 441 samples at 44.1 kHz"
  std::string bitDepthInUse;  // "24-bit", or a dash
  std::string sampleRates;    // the supported-rate mask: "44.1, 48, 96 kHz"
  std::string nativeDsd;      // the native DSD rates those rates carry when 32-bit samples are supported
  std::string bitDepths;      // the supported-depth mask: "16, 24, 32-bit"
  DWORD bufferPeriodSetting;  // the settings the choice lists select
  DWORD bitDepthSetting;
  DWORD supportedBitDepthMask;
};

// The status for a copy of the block; null when no driver has created it.
PanelStatus describeBlock(const SharedStatusBlock* block);

// "2 ms", "10 ms", "7.5 ms" for a period in 0.1 ms.
std::string periodText(DWORD tenthsOfMs);
// "44.1 kHz", "48 kHz", "2.8224 MHz".
std::string rateText(DWORD hertz);

}  // namespace zelvo::panel
