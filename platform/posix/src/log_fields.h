// Fields of the machine's logs: one record per line, fields separated by tabs. A field's line
// breaks, tabs and other control characters are written as \n, \r, \t and \xNN; everything else,
// backslashes included, stands as passed.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zw::logs {

std::string field(std::string_view text);
// The fields escaped and joined with tabs.
std::string record(std::initializer_list<std::string_view> fields);

}  // namespace zw::logs
