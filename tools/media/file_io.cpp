#include "tools/media/file_io.h"

#include <fstream>
#include <system_error>

#include "tools/media/bytes.h"

namespace zelvo::media {

std::string displayPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Result<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) {
  return guarded("reading " + displayPath(path), [&]() -> Result<std::vector<uint8_t>> {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return Error{"cannot read " + displayPath(path) + ": " + error.message()};
    const std::optional<size_t> bytes = toSize(size);
    if (!bytes) return Error{"cannot read " + displayPath(path) + ": file too large"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot open " + displayPath(path)};
    std::vector<uint8_t> data(*bytes);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (static_cast<size_t>(in.gcount()) != data.size())
      return Error{"cannot read all of " + displayPath(path)};
    return data;
  });
}

Status writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  return guarded("writing " + displayPath(path), [&]() -> Status {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Error{"cannot create " + displayPath(path)};
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return Error{"cannot write " + displayPath(path)};
    return success();
  });
}

}  // namespace zelvo::media
