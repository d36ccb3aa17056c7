// One-line messages of asio-host on standard error.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::tools {

// Prints "asio-host: message" and returns status, for `return fail(exitFailure, "...")`.
int fail(int status, std::string_view message);

}  // namespace zelvo::tools
