// Conversion between UTF-16 and the ANSI code page. The simulated machine's ANSI code page is
// UTF-8, so CP_ACP and CP_UTF8 convert alike.
#pragma once

#include "zw/base.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001

// As Windows: a length of -1 converts through the terminator (which is counted); an output size
// of 0 returns the size needed without writing; 0 with ERROR_INSUFFICIENT_BUFFER when the output
// is too small, with ERROR_INVALID_PARAMETER for a null input, a zero length or an unknown code page.
ZW_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                                      LPSTR multiByte, int multiByteSize, LPCSTR defaultChar,
                                      LPBOOL usedDefaultChar);
ZW_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                                      LPWSTR wide, int wideSize);
