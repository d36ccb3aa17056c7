#include "asio/asio_names.h"

namespace zelvo::asio {
namespace {

template <typename Entry>
constexpr bool valuesAreUnique(std::span<const Entry> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].value == table[j].value) return false;
    }
  }
  return true;
}
static_assert(valuesAreUnique<NamedCode>(kErrorCodes));
static_assert(valuesAreUnique<NamedCode>(kMessageSelectors));
static_assert(valuesAreUnique<NamedCode>(kFutureSelectors));
static_assert(valuesAreUnique<SampleTypeInfo>(kSampleTypes));

template <typename Entry>
std::string nameIn(std::span<const Entry> table, LONG value) {
  if (const Entry* entry = findEntry(table, value)) return std::string(entry->name);
  return "unknown (" + std::to_string(value) + ")";
}

}  // namespace

std::string errorName(ASIOError error) {
  return nameIn<NamedCode>(kErrorCodes, error);
}
std::string sampleTypeName(ASIOSampleType type) {
  return nameIn<SampleTypeInfo>(kSampleTypes, type);
}
std::string messageSelectorName(LONG selector) {
  return nameIn<NamedCode>(kMessageSelectors, selector);
}
std::string futureSelectorName(LONG selector) {
  return nameIn<NamedCode>(kFutureSelectors, selector);
}

}  // namespace zelvo::asio
