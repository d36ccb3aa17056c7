#include "installer/text.h"

namespace installer {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void upperCaseInPlace(char* text) {
  for (; *text; ++text) *text = upper(*text);
}

bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (upper(*text) != upper(*prefix)) return false;
  return true;
}

bool quotableArgument(const char* text) {
  for (; *text; ++text)
    if (*text == '"' || static_cast<unsigned char>(*text) < 0x20) return false;
  return true;
}

}  // namespace installer
