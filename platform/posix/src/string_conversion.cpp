// WideCharToMultiByte and MultiByteToWideChar over the machine's UTF-8 ANSI code page.
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "text.h"

namespace {

bool knownCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8;
}

// Copies converted text (terminator included when the input had one) to the caller's buffer.
template <typename Char>
int deliver(const std::basic_string<Char>& converted, Char* output, int outputSize) {
  const int needed = static_cast<int>(converted.size());
  if (outputSize == 0) return needed;
  if (output == nullptr || outputSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(output, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

ZW_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                                      LPSTR multiByte, int multiByteSize, LPCSTR defaultChar,
                                      LPBOOL usedDefaultChar) {
  if (!knownCodePage(codePage) || wide == nullptr || wideLength == 0 || wideLength < -1 ||
      multiByteSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  const std::u16string_view input = wideLength == -1
                                        ? zw::text::wideView(wide)
                                        : std::u16string_view(wide, static_cast<std::size_t>(wideLength));
  std::string converted = zw::text::fromUtf16(input);
  if (wideLength == -1) converted.push_back('\0');
  return deliver(converted, multiByte, multiByteSize);
}

ZW_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                                      LPWSTR wide, int wideSize) {
  if (!knownCodePage(codePage) || multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 ||
      wideSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string_view input = multiByteLength == -1
                                     ? std::string_view(multiByte)
                                     : std::string_view(multiByte, static_cast<std::size_t>(multiByteLength));
  std::u16string converted = zw::text::toUtf16(input);
  if (multiByteLength == -1) converted.push_back(u'\0');
  return deliver(converted, wide, wideSize);
}
