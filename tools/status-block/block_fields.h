// The fields of the status block as a person reads them: one table of name, place and form, used
// both to print the whole block and to print what changed between two snapshots.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tools/status-block/block_view.h"

namespace zelvo::tools {

enum class FieldForm {
  number,       // unsigned decimal
  magic,        // hexadecimal, with whether it is the drivers' magic
  driverState,  // 0 to 4 with the state's name
  tenthsMs,     // 0.1 ms units
  hertz,
  rateMask,   // bit k = rate k of the rate table
  depthMask,  // bit 1 = 16, bit 2 = 24, bit 3 = 32 bits
  classId,    // 16 bytes in registry form
  text,       // zero-terminated within the field
};

struct BlockField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  FieldForm form;
};

std::span<const BlockField> blockFields();

// The field's value in bytes, decoded ("2 (initialised)", "100 (10.0 ms)", "{...}", "\"name\"").
std::string fieldText(const BlockField& field, const BlockBytes& bytes);

}  // namespace zelvo::tools
