// SharedStatusBlock: the named shared-memory block through which every driver instance on the
// machine, of either build and in any process, and the control panel application see the driver's
// state and exchange requests.
//
// Several processes write it without a lock. Every field is a 32-bit word written with a single
// store (the owner CLSID as four words, the name as a string copy), and each writer sets the change
// flag after its writes; readers must tolerate a block that changes between two reads. Inside one
// process the words are read and written through std::atomic_ref (blockLoad / blockStore), so the
// streaming thread and the host's thread never race.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "platform/win32.h"

inline constexpr const char* sharedStatusBlockName = "Zelvo Audio_20130107";
inline constexpr DWORD sharedStatusBlockMagic = 0x20130107;
// The owning driver object holds a handle of this named mapping for as long as it owns the block; the
// system closes it when the owner's process ends, however it ends. A mapping that no one holds means
// the block's owner, if it names one, is gone.
inline constexpr const char* blockOwnerLeaseName = "Zelvo Audio_20130107_owner";

// The buffer periods (0.1 ms units) the drivers honour: 2 ms, their shortest buffer, to 500 ms, the
// longest both open (the 64-bit driver's event-driven exclusive stream takes no more; the setting is
// shared by both builds). A setting outside them is replaced by the 10 ms default at init.
inline constexpr DWORD minimumBufferPeriodSetting = 20;
inline constexpr DWORD maximumBufferPeriodSetting = 5000;

struct SharedStatusBlock {
  DWORD magic;                  // 0x20130107, written once by the object that created the block
  DWORD driverState;            // owner: the owning driver's state, 0 to 4
  DWORD settingsLoaded;         // 1 once the shared settings were read from the registry
  DWORD ownerClsid[4];          // class ID of the owning driver build as four words; all zero = unowned
  DWORD changeFlag;             // set to 1 by a driver after each of its writes; never cleared by drivers
  DWORD showPanelRequest;       // controlPanel sets 1; the control panel application shows itself
  DWORD bufferPeriodSetting;    // settings, control panel: buffer period in 0.1 ms (20 to 5000 honoured)
  DWORD bitDepthSetting;        // settings, control panel: 16, 24 or 32
  DWORD currentBuffer;          // owner: period in 0.1 ms after init, host buffer size after createBuffers
  DWORD streamSampleRate;       // init (owner), setSampleRate: the device's stream rate in Hz
  DWORD bitDepthInUse;          // init (owner), getChannelInfo at a native DSD rate: 32
  DWORD supportedRateMask;      // settings, init (owner): bit k = rate k of the build's rate table
  DWORD supportedBitDepthMask;  // settings, init (owner): bit 1 = 16, bit 2 = 24, bit 3 = 32 bits
  char deviceName[256];         // creation probe (owner): the driver name, zero-terminated
  DWORD dsdSignalPresent;       // owner: native DSD or DoP data is playing
  DWORD dsd128;                 // owner: DSD128 (native, or DoP at 352800 Hz)
  DWORD dsd256;                 // owner: DSD256 (native, or DoP at 705600 Hz)
  DWORD dsd512;                 // owner: native DSD512
  DWORD nativeDsdMode;          // owner: streaming at a native DSD rate
  DWORD resetRequest;           // the control panel sets it; the owner's streaming thread clears it
};

static_assert(sizeof(SharedStatusBlock) == 344);
static_assert(offsetof(SharedStatusBlock, magic) == 0x00);
static_assert(offsetof(SharedStatusBlock, driverState) == 0x04);
static_assert(offsetof(SharedStatusBlock, settingsLoaded) == 0x08);
static_assert(offsetof(SharedStatusBlock, ownerClsid) == 0x0C);
static_assert(offsetof(SharedStatusBlock, changeFlag) == 0x1C);
static_assert(offsetof(SharedStatusBlock, showPanelRequest) == 0x20);
static_assert(offsetof(SharedStatusBlock, bufferPeriodSetting) == 0x24);
static_assert(offsetof(SharedStatusBlock, bitDepthSetting) == 0x28);
static_assert(offsetof(SharedStatusBlock, currentBuffer) == 0x2C);
static_assert(offsetof(SharedStatusBlock, streamSampleRate) == 0x30);
static_assert(offsetof(SharedStatusBlock, bitDepthInUse) == 0x34);
static_assert(offsetof(SharedStatusBlock, supportedRateMask) == 0x38);
static_assert(offsetof(SharedStatusBlock, supportedBitDepthMask) == 0x3C);
static_assert(offsetof(SharedStatusBlock, deviceName) == 0x40);
static_assert(offsetof(SharedStatusBlock, dsdSignalPresent) == 0x140);
static_assert(offsetof(SharedStatusBlock, dsd128) == 0x144);
static_assert(offsetof(SharedStatusBlock, dsd256) == 0x148);
static_assert(offsetof(SharedStatusBlock, dsd512) == 0x14C);
static_assert(offsetof(SharedStatusBlock, nativeDsdMode) == 0x150);
static_assert(offsetof(SharedStatusBlock, resetRequest) == 0x154);
static_assert(sizeof(CLSID) == sizeof(SharedStatusBlock::ownerClsid));

inline DWORD blockLoad(const DWORD& field) {
  return std::atomic_ref<DWORD>(const_cast<DWORD&>(field)).load(std::memory_order_relaxed);
}

inline void blockStore(DWORD& field, DWORD value) {
  std::atomic_ref<DWORD>(field).store(value, std::memory_order_relaxed);
}

// Marks the block as changed; every driver write to the block ends with it.
inline void setChangeFlag(SharedStatusBlock& block) {
  blockStore(block.changeFlag, 1);
}

// The five DSD fields (0x140 to 0x150) back to 0: no DSD plays.
inline void clearDsdFields(SharedStatusBlock& block) {
  for (DWORD* field :
       {&block.dsdSignalPresent, &block.dsd128, &block.dsd256, &block.dsd512, &block.nativeDsdMode})
    blockStore(*field, 0);
}
