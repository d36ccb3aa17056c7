// Whole-file reading and writing for the media readers and writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/media/result.h"

namespace zelvo::media {

Result<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path);
Status writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The path as UTF-8 text for messages.
std::string displayPath(const std::filesystem::path& path);

}  // namespace zelvo::media
