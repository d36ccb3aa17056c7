#include "tools/asio-host/hresult_names.h"

#include <cstdio>
#include <string_view>

namespace zelvo::tools {
namespace {

struct NamedResult {
  HRESULT value;
  std::string_view name;
};

#define ZELVO_NAMED_RESULT(code)      \
  NamedResult {                       \
    static_cast<HRESULT>(code), #code \
  }
// The results COM creation and a driver's class factory give.
constexpr NamedResult kResults[] = {
    ZELVO_NAMED_RESULT(S_OK),
    ZELVO_NAMED_RESULT(S_FALSE),
    ZELVO_NAMED_RESULT(E_FAIL),
    ZELVO_NAMED_RESULT(E_NOINTERFACE),
    ZELVO_NAMED_RESULT(E_POINTER),
    ZELVO_NAMED_RESULT(E_OUTOFMEMORY),
    ZELVO_NAMED_RESULT(E_INVALIDARG),
    ZELVO_NAMED_RESULT(E_UNEXPECTED),
    ZELVO_NAMED_RESULT(E_ACCESSDENIED),
    ZELVO_NAMED_RESULT(REGDB_E_CLASSNOTREG),
    ZELVO_NAMED_RESULT(CLASS_E_NOAGGREGATION),
    ZELVO_NAMED_RESULT(CLASS_E_CLASSNOTAVAILABLE),
    ZELVO_NAMED_RESULT(CO_E_NOTINITIALIZED),
};
#undef ZELVO_NAMED_RESULT

}  // namespace

std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(result)));
  for (const NamedResult& named : kResults)
    if (named.value == result) return std::string(text) + " (" + std::string(named.name) + ")";
  return text;
}

}  // namespace zelvo::tools
