// Little-endian field access and overflow-checked size arithmetic for the file readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::media {

// Loads a little-endian unsigned field of `Bytes` bytes at `offset`; the caller has checked the bounds.
template <class T, size_t Bytes = sizeof(T)>
constexpr T loadLe(std::span<const uint8_t> data, size_t offset) {
  T value = 0;
  for (size_t i = 0; i < Bytes; ++i) value |= static_cast<T>(static_cast<T>(data[offset + i]) << (8 * i));
  return value;
}

// Appends `value` as a little-endian field of `Bytes` bytes.
template <size_t Bytes, class T>
void appendLe(std::vector<uint8_t>& out, T value) {
  for (size_t i = 0; i < Bytes; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Overwrites the little-endian field of `Bytes` bytes at `offset`.
template <size_t Bytes, class T>
void storeLe(std::span<uint8_t> out, size_t offset, T value) {
  for (size_t i = 0; i < Bytes; ++i)
    out[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Loads and stores a little-endian value of `width` bytes (1 to 4), as PCM samples are held.
constexpr uint32_t loadLeWidth(std::span<const uint8_t> data, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t{data[offset + i]} << (8 * i);
  return value;
}

constexpr void storeLeWidth(std::span<uint8_t> out, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// True when the four bytes at `offset` spell `id` (a chunk identifier such as "fmt ").
bool hasChunkId(std::span<const uint8_t> data, size_t offset, std::string_view id);

// The four bytes at `offset` as printable text for messages; unprintable bytes become '?'.
std::string printableChunkId(std::span<const uint8_t> data, size_t offset);

// "0x05"-style text of a value with `digits` hexadecimal digits, for messages.
std::string hexText(uint32_t value, int digits);

constexpr std::optional<uint64_t> checkedMultiply(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

constexpr std::optional<uint64_t> checkedAdd(uint64_t a, uint64_t b) {
  if (b > std::numeric_limits<uint64_t>::max() - a) return std::nullopt;
  return a + b;
}

// A 64-bit size as size_t, or nothing where it does not fit (32-bit builds).
constexpr std::optional<size_t> toSize(uint64_t value) {
  if (value > std::numeric_limits<size_t>::max()) return std::nullopt;
  return static_cast<size_t>(value);
}

}  // namespace zelvo::media
