#include "tools/asio-host/failure.h"

#include <cstdio>

namespace zelvo::tools {

int fail(int status, std::string_view message) {
  std::fprintf(stderr, "asio-host: %.*s\n", static_cast<int>(message.size()), message.data());
  return status;
}

}  // namespace zelvo::tools
