// Registry value data as the A and W functions see it: string values are kept in the encoding
// they were written in and converted when read through the other one.
#pragma once

#include <vector>

#include "registry_store.h"

namespace zw::registry {

bool isStringType(DWORD type);

// The value's data as the ANSI (A) or UTF-16 (W) functions return it.
std::vector<BYTE> ansiData(const Value& value);
std::vector<BYTE> wideData(const Value& value);

// The values of a (possibly merged) key in enumeration order, each name once.
std::vector<const Value*> mergedValues(const std::vector<Key*>& keys);

}  // namespace zw::registry
