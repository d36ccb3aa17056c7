// ASCII text helpers of the installer: Windows paths and IDs compare without regard to case.
#pragma once

#include <cstddef>

namespace installer {

void upperCaseInPlace(char* text);
// True when text begins with prefix, compared without regard to case.
bool startsWithNoCase(const char* text, const char* prefix);
// True when text can stand between double quotes on a command line without ending the quoting:
// no double quote and no control character (neither can be part of a Windows file name).
bool quotableArgument(const char* text);

}  // namespace installer
