// Reading and writing the shared status block from the control panel. The panel maps the block by
// name and never creates it; it reads the whole block word by word (writers store whole words) and
// writes only the buffer period setting, the bit depth setting and the reset request, each followed
// by the change flag as the drivers do. It also clears a show-panel request it has acted on, so
// that the next request can be seen.
#pragma once

#include <optional>

#include "driver/core/shared_status_block.h"

namespace zelvo::panel {

// A copy of the block as it was at one moment.
SharedStatusBlock readBlock(const SharedStatusBlock& block);

// A block carries the drivers' magic; anything else is never written.
bool isValidBlock(const SharedStatusBlock& block);
// Some driver build owns the block (its owner class ID is not all zero).
bool isOwnedBlock(const SharedStatusBlock& block);

// The writes the panel makes. Each checks the value against what the driver honours, as the block
// says at the moment of writing, and writes nothing when it is not; true when it wrote.
bool writeBufferPeriodSetting(SharedStatusBlock& block, DWORD tenthsOfMs);
bool writeBitDepthSetting(SharedStatusBlock& block, DWORD bits);
bool writeResetRequest(SharedStatusBlock& block);
// True, and the request cleared, when the show-panel request is set.
bool takeShowPanelRequest(SharedStatusBlock& block);

// The block mapped by name while some process has created it.
class StatusBlockLink {
 public:
  StatusBlockLink() = default;
  StatusBlockLink(const StatusBlockLink&) = delete;
  StatusBlockLink& operator=(const StatusBlockLink&) = delete;
  ~StatusBlockLink();

  // The mapped block when it exists and carries the magic; tries to open it while it is not
  // mapped yet. Once mapped, the panel keeps it for its lifetime, as every user of the block does.
  SharedStatusBlock* get();

 private:
  HANDLE mapping = nullptr;
  SharedStatusBlock* view = nullptr;
};

}  // namespace zelvo::panel
