// A read-only view of the machine's status block, mapped by name as the control panel maps it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "driver/core/shared_status_block.h"

namespace zelvo::tools {

using BlockBytes = std::array<std::byte, sizeof(SharedStatusBlock)>;

class BlockView {
 public:
  BlockView() = default;
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;
  ~BlockView();

  // Maps the block when some driver has created it; false while there is none.
  bool open();
  // A copy of the block's bytes as they are now, read word by word (writers store whole words).
  BlockBytes snapshot() const;

 private:
  HANDLE mapping = nullptr;
  const SharedStatusBlock* view = nullptr;
};

}  // namespace zelvo::tools
