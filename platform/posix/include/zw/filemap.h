// File mappings backed by the paging file, named ones shared between the processes of one
// simulated machine. As on Windows, a name lives while any process holds a handle to the
// mapping, and its memory while any handle or view holds it.
#pragma once

#include "zw/base.h"

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define SEC_RESERVE 0x04000000
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Only INVALID_HANDLE_VALUE (the paging file) is accepted as file. An existing name returns a
// handle to the existing mapping (at its own size) with the last error ERROR_ALREADY_EXISTS.
ZW_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                        DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
// ERROR_FILE_NOT_FOUND when no mapping of that name exists.
ZW_API HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// bytes 0 maps from the offset to the end; offsets are multiples of 64 KiB.
ZW_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                                   DWORD fileOffsetLow, SIZE_T bytes);
ZW_API BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress);
ZW_API BOOL WINAPI FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes);
