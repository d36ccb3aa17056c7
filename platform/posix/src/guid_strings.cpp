// GUIDs: random creation and the braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <sys/random.h>

#include <array>
#include <cerrno>

#include "platform/win32.h"

namespace {

constexpr int kTextLength = 38;  // without the terminator

// The GUID's bytes in text order (the leading fields are written most significant first).
std::array<std::uint8_t, 16> textBytes(const GUID& guid) {
  return {static_cast<std::uint8_t>(guid.Data1 >> 24),
          static_cast<std::uint8_t>(guid.Data1 >> 16),
          static_cast<std::uint8_t>(guid.Data1 >> 8),
          static_cast<std::uint8_t>(guid.Data1),
          static_cast<std::uint8_t>(guid.Data2 >> 8),
          static_cast<std::uint8_t>(guid.Data2),
          static_cast<std::uint8_t>(guid.Data3 >> 8),
          static_cast<std::uint8_t>(guid.Data3),
          guid.Data4[0],
          guid.Data4[1],
          guid.Data4[2],
          guid.Data4[3],
          guid.Data4[4],
          guid.Data4[5],
          guid.Data4[6],
          guid.Data4[7]};
}

GUID fromTextBytes(const std::array<std::uint8_t, 16>& b) {
  GUID guid{};
  guid.Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  guid.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  guid.Data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
  std::copy(b.begin() + 8, b.end(), guid.Data4);
  return guid;
}

// A dash precedes these bytes in the text.
constexpr bool dashBefore(std::size_t byte) {
  return byte == 4 || byte == 6 || byte == 8 || byte == 10;
}

void format(const GUID& guid, OLECHAR* text) {
  constexpr char digits[] = "0123456789ABCDEF";
  OLECHAR* out = text;
  *out++ = u'{';
  const auto bytes = textBytes(guid);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (dashBefore(i)) *out++ = u'-';
    *out++ = static_cast<OLECHAR>(digits[bytes[i] >> 4]);
    *out++ = static_cast<OLECHAR>(digits[bytes[i] & 0xF]);
  }
  *out++ = u'}';
  *out = u'\0';
}

int hexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool parse(LPCOLESTR text, GUID& guid) {
  std::array<std::uint8_t, 16> bytes{};
  const OLECHAR* in = text;
  if (*in++ != u'{') return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (dashBefore(i) && *in++ != u'-') return false;
    const int high = hexValue(*in++);
    if (high < 0) return false;
    const int low = hexValue(*in++);
    if (low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (*in++ != u'}' || *in != u'\0') return false;
  guid = fromTextBytes(bytes);
  return true;
}

// A null string stands for GUID_NULL, as Windows reads it.
HRESULT parseInto(LPCOLESTR text, GUID* guid, HRESULT badString) {
  if (!guid) return E_INVALIDARG;
  *guid = GUID_NULL;
  if (!text) return S_OK;
  return parse(text, *guid) ? S_OK : badString;
}

HRESULT allocateText(const GUID& guid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kTextLength + 1) * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  format(guid, *text);
  return S_OK;
}

}  // namespace

ZW_API HRESULT WINAPI CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  auto* bytes = reinterpret_cast<unsigned char*>(guid);
  std::size_t filled = 0;
  while (filled < sizeof(GUID)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(GUID) - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return E_FAIL;
    filled += static_cast<std::size_t>(got);
  }
  guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);   // version 4
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

ZW_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
  if (!text || capacity < kTextLength + 1) return 0;
  format(guid, text);
  return kTextLength + 1;
}

ZW_API HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  return allocateText(clsid, text);
}
ZW_API HRESULT WINAPI StringFromIID(REFIID iid, LPOLESTR* text) {
  return allocateText(iid, text);
}

ZW_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  return parseInto(text, clsid, CO_E_CLASSSTRING);
}
ZW_API HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid) {
  return parseInto(text, iid, CO_E_IIDSTRING);
}
