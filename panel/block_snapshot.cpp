#include "panel/block_snapshot.h"

#include <algorithm>
#include <cstring>

#include "panel/panel_choices.h"

namespace zelvo::panel {
namespace {

constexpr std::size_t blockWords = sizeof(SharedStatusBlock) / sizeof(DWORD);
static_assert(blockWords * sizeof(DWORD) == sizeof(SharedStatusBlock));

// Every panel write: the value, then the change flag.
void storeAndMarkChanged(SharedStatusBlock& block, DWORD& field, DWORD value) {
  blockStore(field, value);
  setChangeFlag(block);
}

}  // namespace

SharedStatusBlock readBlock(const SharedStatusBlock& block) {
  DWORD words[blockWords];
  const auto* source = reinterpret_cast<const DWORD*>(&block);
  for (std::size_t i = 0; i < blockWords; ++i) words[i] = blockLoad(source[i]);
  SharedStatusBlock copy;
  std::memcpy(&copy, words, sizeof(copy));
  return copy;
}

bool isValidBlock(const SharedStatusBlock& block) {
  return blockLoad(block.magic) == sharedStatusBlockMagic;
}

bool isOwnedBlock(const SharedStatusBlock& block) {
  return isValidBlock(block) &&
         std::ranges::any_of(block.ownerClsid, [](const DWORD& word) { return blockLoad(word) != 0; });
}

bool writeBufferPeriodSetting(SharedStatusBlock& block, DWORD tenthsOfMs) {
  if (!isValidBlock(block) || !isHonouredBufferPeriod(tenthsOfMs)) return false;
  storeAndMarkChanged(block, block.bufferPeriodSetting, tenthsOfMs);
  return true;
}

bool writeBitDepthSetting(SharedStatusBlock& block, DWORD bits) {
  if (!isValidBlock(block) || !isSupportedBitDepth(bits, blockLoad(block.supportedBitDepthMask)))
    return false;
  storeAndMarkChanged(block, block.bitDepthSetting, bits);
  return true;
}

bool writeResetRequest(SharedStatusBlock& block) {
  if (!isValidBlock(block)) return false;
  storeAndMarkChanged(block, block.resetRequest, 1);
  return true;
}

bool takeShowPanelRequest(SharedStatusBlock& block) {
  if (!isValidBlock(block) || blockLoad(block.showPanelRequest) == 0) return false;
  blockStore(block.showPanelRequest, 0);
  return true;
}

StatusBlockLink::~StatusBlockLink() {
  if (view != nullptr) (void)UnmapViewOfFile(view);  // nothing to do about a failed unmap at exit
  if (mapping != nullptr) (void)CloseHandle(mapping);
}

SharedStatusBlock* StatusBlockLink::get() {
  if (view == nullptr) {
    // Opened only: a block the panel created would lack the magic and the settings the drivers load.
    if (mapping == nullptr)
      mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, sharedStatusBlockName);
    if (mapping == nullptr) return nullptr;
    view = static_cast<SharedStatusBlock*>(
        MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SharedStatusBlock)));
    if (view == nullptr) return nullptr;
  }
  return isValidBlock(*view) ? view : nullptr;
}

}  // namespace zelvo::panel
