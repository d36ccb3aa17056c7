// HRESULTs as a person reads them: "0x80040154 (REGDB_E_CLASSNOTREG)".
#pragma once

#include <string>

#include "platform/win32.h"

namespace zelvo::tools {

std::string hresultText(HRESULT result);

}  // namespace zelvo::tools
