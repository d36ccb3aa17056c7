// Files by Windows path (kernel32): files, directories, searches, the well-known directories and
// the process environment. Paths are the simulated machine's: C: is its drive, Z: the host's own
// file system; '\' and '/' are both separators, and relative paths start at the current directory.
// Device paths ("\\?\..." and "\\.\...") open simulated devices (zwsim/devices.h).
#pragma once

#include "zw/base.h"

// CreateFile sharing modes, dispositions, attributes and flags.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_GENERIC_READ 0x00120089
#define FILE_GENERIC_WRITE 0x00120116

// SetFilePointer origins.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// MoveFileEx flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002

// An asynchronous (or positioned) I/O request. Internal holds the status, InternalHigh the bytes
// transferred; the event, when given, is signalled when the request completes.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
#define STATUS_PENDING 0x00000103

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;

ZW_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                 LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                 DWORD flagsAndAttributes, HANDLE templateFile);
// With an OVERLAPPED the transfer starts at its offset (devices ignore it) and completes before
// the call returns: the result is in Internal/InternalHigh and the event is signalled.
ZW_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                            LPOVERLAPPED overlapped);
ZW_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                             LPOVERLAPPED overlapped);
ZW_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                       BOOL wait);
ZW_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
ZW_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                                    DWORD moveMethod);
ZW_API BOOL WINAPI SetEndOfFile(HANDLE file);
ZW_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
ZW_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
ZW_API BOOL WINAPI FlushFileBuffers(HANDLE file);

ZW_API BOOL WINAPI DeleteFileA(LPCSTR fileName);
ZW_API BOOL WINAPI CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
ZW_API BOOL WINAPI MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
ZW_API BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
ZW_API BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
ZW_API BOOL WINAPI RemoveDirectoryA(LPCSTR pathName);
ZW_API DWORD WINAPI GetFileAttributesA(LPCSTR fileName);

// '*' and '?' match as Windows matches them (case-insensitively); "." and ".." are listed too.
ZW_API HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
ZW_API BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData);
ZW_API BOOL WINAPI FindClose(HANDLE find);

// The directory functions return the length without the terminator, or, when the buffer is too
// small, the size needed including it.
ZW_API DWORD WINAPI GetCurrentDirectoryA(DWORD bufferChars, LPSTR buffer);
ZW_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName);
ZW_API DWORD WINAPI GetTempPathA(DWORD bufferChars, LPSTR buffer);
ZW_API DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferChars, LPSTR buffer, LPSTR* filePart);
ZW_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT bufferChars);
ZW_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT bufferChars);
ZW_API UINT WINAPI GetSystemWow64DirectoryA(LPSTR buffer, UINT bufferChars);

// The process environment starts from the machine profile, never from the host's environment.
ZW_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD bufferChars);
ZW_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
ZW_API DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD destinationChars);
