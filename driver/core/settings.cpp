// The settings store: HKEY_CURRENT_USER "Software\ASIO" "Zelvo Audio". The sample rate belongs to the
// driver object; the buffer period, bit depth and the two capability masks are shared by every
// driver instance through the status block and come from the registry once per life of the block.
#include <array>
#include <cstring>

#include "driver/core/asio_sample.h"
#include "driver/core/registry_names.h"

namespace {

constexpr UINT defaultSampleRate = 44100;

// A shared setting: its value name, its field in the block and its default.
struct SharedSetting {
  const char* valueName;
  DWORD SharedStatusBlock::*field;
  DWORD defaultValue;
};

// In the order they are read and written.
constexpr std::array<SharedSetting, 4> sharedSettings{{
    {"BufferSize", &SharedStatusBlock::bufferPeriodSetting, 100},
    {"BitsPerSample", &SharedStatusBlock::bitDepthSetting, 16},
    {"SupportSampleRate", &SharedStatusBlock::supportedRateMask, 2},
    {"SupporBitsPerSample", &SharedStatusBlock::supportedBitDepthMask, 2},
}};

// Reads a value of at most 4 bytes over value; false (value untouched) when it is missing or longer.
// Shorter data replaces only its own bytes, as a 4-byte query buffer would.
bool queryDword(HKEY key, const char* name, DWORD& value) {
  DWORD data = value;
  DWORD size = sizeof(data);
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}

void setDword(HKEY key, const char* name, DWORD value) {
  // A failed write does not stop the following ones.
  (void)RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Opens "Software\ASIO" and then the driver's subkey under HKEY_CURRENT_USER; create makes them
// (non-volatile, default security) when missing.
bool openSettingsKeys(bool create, HKEY& asioKey, HKEY& driverKey) {
  auto open = [create](HKEY parent, const char* name, HKEY& key) {
    if (create)
      return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr) == ERROR_SUCCESS;
    return RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
  };
  if (!open(HKEY_CURRENT_USER, asioListKeyName, asioKey)) return false;
  if (open(asioKey, asioDriverName, driverKey)) return true;
  (void)RegCloseKey(asioKey);  // nothing to do about a failed close
  return false;
}

// An initialised driver (of either build, in any process) owns the block and works from its values.
bool blockInUseByInitialisedOwner(const SharedStatusBlock& block) {
  bool owned = false;
  for (const DWORD& word : block.ownerClsid) owned = owned || blockLoad(word) != 0;
  return owned && blockLoad(block.driverState) >= 2;
}

void closeSettingsKeys(HKEY asioKey, HKEY driverKey) {
  (void)RegCloseKey(driverKey);  // nothing to do about a failed close
  (void)RegCloseKey(asioKey);
}

}  // namespace

void CAsioSample::loadDriverSettings() {
  HKEY asioKey = nullptr;
  HKEY driverKey = nullptr;
  if (!openSettingsKeys(false, asioKey, driverKey)) return;
  DWORD rate = streamSampleRate;
  if (!queryDword(driverKey, "SampleRate", rate)) rate = defaultSampleRate;
  streamSampleRate = rate;
  hostSampleRate = rate;
  // The shared values come from the registry once per life of the block, and never into a block whose
  // owner is using the values it holds (the key may have appeared since that owner's init).
  if (isBlockValid() && blockLoad(statusBlock->settingsLoaded) == 0 &&
      !blockInUseByInitialisedOwner(*statusBlock)) {
    for (const SharedSetting& setting : sharedSettings) {
      DWORD& field = statusBlock->*setting.field;
      DWORD value = blockLoad(field);
      if (!queryDword(driverKey, setting.valueName, value)) value = setting.defaultValue;
      blockStore(field, value);
    }
    blockStore(statusBlock->settingsLoaded, 1);
    setChangeFlag(*statusBlock);
  }
  closeSettingsKeys(asioKey, driverKey);
}

void CAsioSample::saveDriverSettings() {
  HKEY asioKey = nullptr;
  HKEY driverKey = nullptr;
  if (!openSettingsKeys(true, asioKey, driverKey)) return;
  // The stream rate, not the host's: after a native DSD rate the stored rate is its PCM carrier.
  setDword(driverKey, "SampleRate", streamSampleRate);
  if (isBlockValid() && blockLoad(statusBlock->settingsLoaded) != 0)
    for (const SharedSetting& setting : sharedSettings)
      setDword(driverKey, setting.valueName, blockLoad(statusBlock->*setting.field));
  closeSettingsKeys(asioKey, driverKey);
}
