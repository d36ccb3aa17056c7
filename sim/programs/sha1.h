// SHA-1 (FIPS 180-4) of a byte string: the thumbprint Windows names a stored certificate by.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& data);
// Upper-case hexadecimal, as the certificate stores name their entries.
std::string hexUpper(const std::array<std::uint8_t, 20>& digest);

}  // namespace sim
