// Windows command lines: split into arguments as the Windows C runtime does, and built from
// arguments so that splitting gives them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zw::process {

// The program token (quoted or up to the first blank, with no escapes) and then the arguments,
// where 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a literal
// quote, and "" inside quotes is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view line);

// Arguments joined with the quoting splitCommandLine undoes.
std::string joinCommandLine(const std::vector<std::string>& arguments);

}  // namespace zw::process
