// The registry (advapi32): the predefined keys, value types, access rights and the key and value
// functions, as Windows declares them. The registry is the simulated machine's: persisted below
// its root and shared by every process running on it.
#pragma once

#include "zw/base.h"

// Predefined keys are constants; the cast through LONG sign-extends them on 64-bit targets.
#define ZW_PREDEFINED_KEY(value) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value))))
#define HKEY_CLASSES_ROOT ZW_PREDEFINED_KEY(0x80000000)
#define HKEY_CURRENT_USER ZW_PREDEFINED_KEY(0x80000001)
#define HKEY_LOCAL_MACHINE ZW_PREDEFINED_KEY(0x80000002)
#define HKEY_USERS ZW_PREDEFINED_KEY(0x80000003)

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Access rights. Every handle may read and write; the WOW64 bits choose the registry view.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ 0x00020019
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F

// RegCreateKeyEx options and dispositions.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// RegGetValue flags: the accepted types, then the behaviour switches.
#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFF
#define RRF_SUBKEY_WOW6464KEY 0x00010000
#define RRF_SUBKEY_WOW6432KEY 0x00020000
#define RRF_NOEXPAND 0x10000000
#define RRF_ZEROONFAILURE 0x20000000

#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_UNSUPPORTED_TYPE 1630L

ZW_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                   REGSAM desired, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                                   LPDWORD disposition);
ZW_API LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
ZW_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
ZW_API LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
ZW_API LONG WINAPI RegCloseKey(HKEY key);

ZW_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD dataBytes);
ZW_API LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD dataBytes);
ZW_API LONG WINAPI RegGetValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type,
                                PVOID data, LPDWORD dataBytes);
ZW_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD dataBytes);
ZW_API LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD dataBytes);

ZW_API LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved,
                                 LPSTR keyClass, LPDWORD classChars, PFILETIME lastWriteTime);
ZW_API LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameChars,
                                 LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
ZW_API LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                                    LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD maxClassChars,
                                    LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                                    LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime);

ZW_API LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
// Refuses a key that has subkeys with ERROR_ACCESS_DENIED, as Windows does.
ZW_API LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
ZW_API LONG WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM desired, DWORD reserved);
// Deletes the subkey with everything below it, or (subKey null) everything below key.
ZW_API LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey);
