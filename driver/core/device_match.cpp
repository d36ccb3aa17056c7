// Matching device paths against DeviceIdTable.
#include <cctype>
#include <cstring>

#include "driver/core/asio_sample.h"
#include "driver/core/device_ids.h"

namespace {

constexpr std::size_t idDigits = 4;

// The hexadecimal number of up to four characters after tag, stopping at the first non-digit; false
// when the tag is missing or fewer than four characters follow it.
bool readId(const char* path, const char* tag, USHORT& id) {
  const char* found = std::strstr(path, tag);
  if (found == nullptr) return false;
  const char* digits = found + std::strlen(tag);
  if (std::strlen(digits) < idDigits) return false;
  unsigned value = 0;
  for (std::size_t i = 0; i < idDigits && std::isxdigit(static_cast<unsigned char>(digits[i])); ++i) {
    const char c = digits[i];
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  id = static_cast<USHORT>(value);
  return true;
}

}  // namespace

DeviceIdMatch findDeviceIds(const char* path) {
  char upper[MAX_PATH];
  std::size_t length = 0;
  for (; length < MAX_PATH - 1 && path[length] != '\0'; ++length)
    upper[length] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[length])));
  upper[length] = '\0';

  DeviceIdMatch match{false, 0, 0};
  if (!readId(upper, "VID_", match.vendorId) || !readId(upper, "PID_", match.productId)) return match;
  if (std::strstr(upper, "MI_") == nullptr) return match;
  for (const DeviceIdEntry& entry : DeviceIdTable) {
    if (entry.vendorId == 0) break;
    if (entry.vendorId == match.vendorId && entry.productId == match.productId) {
      match.matched = true;
      break;
    }
  }
  return match;
}

HRESULT matchDeviceInstancePath(CAsioSample& driver, const char* path) {
  const DeviceIdMatch match = findDeviceIds(path);
  if (!match.matched) return E_FAIL;
  driver.matchedVendorId = match.vendorId;
  driver.matchedProductId = match.productId;
  return S_OK;
}
