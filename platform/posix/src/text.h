// Text helpers of the layer: Windows' case-insensitive name comparison, the machine's ANSI code
// page (UTF-8) to and from UTF-16, and copying results into caller buffers.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

namespace zw::text {

// Names compare as Windows compares them: case-insensitively, by their upper-case forms.
char upper(char c);
std::string upperCase(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view s, std::string_view prefix);

// s without leading and trailing blanks (spaces, tabs, a carriage return).
std::string_view trim(std::string_view s);

// The ANSI code page of the simulated machine is UTF-8. Invalid input becomes U+FFFD.
std::u16string toUtf16(std::string_view ansi);
std::string fromUtf16(std::u16string_view wide);

// A null-terminated UTF-16 string (null gives the empty string).
std::u16string_view wideView(const WCHAR* s);

// Copies s with its terminator into buffer of capacity chars, the convention of the kernel32
// path functions: returns the length copied (without terminator), or, when it does not fit, the
// capacity needed (with the terminator) and leaves the buffer alone.
DWORD copyOut(std::string_view s, LPSTR buffer, DWORD capacity);

}  // namespace zw::text
