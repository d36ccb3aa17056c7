// Device installation (setupapi): device information sets, device properties, the class
// installer's DIF_REMOVE, INF files, file queues and the system's INF store, as Windows declares
// them. On the simulated machine the device nodes are those of the machine's registry
// ("SYSTEM\CurrentControlSet\Enum"), put there from the machine profile (docs/machine.md), and the
// INF store is the Windows directory's "inf" folder.
#pragma once

#include "zw/base.h"

#define ZW_SETUP_ERROR(code) (0xE0000000L | (code))
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#define ERROR_GENERAL_SYNTAX ZW_SETUP_ERROR(0x003)
#define ERROR_WRONG_INF_STYLE ZW_SETUP_ERROR(0x100)
#define ERROR_SECTION_NOT_FOUND ZW_SETUP_ERROR(0x101)
#define ERROR_LINE_NOT_FOUND ZW_SETUP_ERROR(0x102)
#define ERROR_INVALID_CLASS ZW_SETUP_ERROR(0x206)
#define ERROR_INVALID_DEVINST_NAME ZW_SETUP_ERROR(0x207)
#define ERROR_NO_SUCH_DEVINST ZW_SETUP_ERROR(0x20B)
#define ERROR_INVALID_REG_PROPERTY ZW_SETUP_ERROR(0x209)
#define ERROR_DI_BAD_PATH ZW_SETUP_ERROR(0x214)
#define ERROR_NOT_AN_INSTALLED_OEM_INF ZW_SETUP_ERROR(0x23C)
#define ERROR_INF_IN_USE_BY_DEVICES ZW_SETUP_ERROR(0x23D)

typedef PVOID HDEVINFO;
typedef PVOID HINF;
typedef PVOID HSPFILEQ;
typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef UINT DI_FUNCTION;
typedef UINT* PUINT;

// ---- Device information sets ----
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;     // set by the caller to sizeof(SP_DEVINFO_DATA)
  GUID ClassGuid;   // the device's setup class
  DEVINST DevInst;  // configuration-manager handle of the device node
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(void*) != 8 || sizeof(SP_DEVINFO_DATA) == 32);

// The devices of one setup class, or of every class with DIGCF_ALLCLASSES, optionally only those of
// one enumerator ("USB": instance IDs beginning "USB\") and only the plugged-in ones
// (DIGCF_PRESENT). INVALID_HANDLE_VALUE with ERROR_INVALID_FLAGS or ERROR_INVALID_PARAMETER.
ZW_API HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                            DWORD flags);
// ERROR_NO_MORE_ITEMS past the last member; ERROR_INVALID_USER_BUFFER for a wrong cbSize.
ZW_API BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfo);
ZW_API BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);
ZW_API BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, PSTR instanceId,
                                               DWORD instanceIdSize, PDWORD requiredSize);

// ---- Device registry properties ----
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_MFG 0x0000000B

// The property's data and type (REG_MULTI_SZ for hardware IDs, REG_SZ for the driver key name).
// ERROR_INSUFFICIENT_BUFFER with the size needed; ERROR_INVALID_DATA when the device lacks it;
// ERROR_NO_SUCH_DEVINST when the device was removed.
ZW_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                                     DWORD property, PDWORD propertyRegDataType,
                                                     PBYTE propertyBuffer, DWORD propertyBufferSize,
                                                     PDWORD requiredSize);

// ---- Class installer ----
#define DIF_SELECTDEVICE 0x00000001
#define DIF_INSTALLDEVICE 0x00000002
#define DIF_REMOVE 0x00000005
#define DIF_PROPERTYCHANGE 0x00000012

// DIF_REMOVE deletes the device node and its driver key; other functions are not supported
// (ERROR_DI_DO_DEFAULT is never produced: ERROR_NOT_SUPPORTED).
ZW_API BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO set,
                                             PSP_DEVINFO_DATA deviceInfo);

// ---- INF files ----
#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002

// Opens an INF by path (a bare name is looked for in the INF folder). INF_STYLE_WIN4 needs a
// [Version] section with a Signature of "$Windows NT$" or "$Chicago$" (ERROR_WRONG_INF_STYLE).
ZW_API HINF WINAPI SetupOpenInfFileA(PCSTR fileName, PCSTR infClass, DWORD infStyle, PUINT errorLine);
ZW_API void WINAPI SetupCloseInfFile(HINF inf);

// ---- File queues ----
#define SP_COPY_DELETESOURCE 0x0000001
#define SP_COPY_REPLACEONLY 0x0000002
#define SP_COPY_NOOVERWRITE 0x0000008
#define SP_COPY_FORCE_NEWER 0x0002000

#define SPFILENOTIFY_STARTQUEUE 0x00000001
#define SPFILENOTIFY_ENDQUEUE 0x00000002
#define SPFILENOTIFY_STARTSUBQUEUE 0x00000003
#define SPFILENOTIFY_ENDSUBQUEUE 0x00000004
#define SPFILENOTIFY_STARTCOPY 0x0000000b
#define SPFILENOTIFY_ENDCOPY 0x0000000c
#define SPFILENOTIFY_COPYERROR 0x0000000d

#define FILEOP_COPY 0
#define FILEOP_ABORT 0
#define FILEOP_DOIT 1
#define FILEOP_SKIP 2
#define FILEOP_RETRY FILEOP_DOIT

typedef struct _FILEPATHS_A {
  PCSTR Target;
  PCSTR Source;
  UINT Win32Error;
  DWORD Flags;
} FILEPATHS_A, *PFILEPATHS_A;

typedef UINT(CALLBACK* PSP_FILE_CALLBACK_A)(PVOID context, UINT notification, UINT_PTR param1,
                                            UINT_PTR param2);

ZW_API HSPFILEQ WINAPI SetupOpenFileQueue();
ZW_API BOOL WINAPI SetupCloseFileQueue(HSPFILEQ queue);
// Queues the copies named by the section's CopyFiles entries (file-list sections or "@file"),
// from the INF's folder (or sourceRootPath) to the folders of [DestinationDirs] (DIRIDs 10, 11,
// 12, 17 with an optional subfolder). A section or file list the INF lacks queues nothing.
ZW_API BOOL WINAPI SetupInstallFilesFromInfSectionA(HINF inf, HINF layoutInf, HSPFILEQ queue,
                                                    PCSTR sectionName, PCSTR sourceRootPath, UINT copyFlags);
// Performs the queued copies, asking the callback before and after each.
ZW_API BOOL WINAPI SetupCommitFileQueueA(HWND owner, HSPFILEQ queue, PSP_FILE_CALLBACK_A callback,
                                         PVOID context);
ZW_API PVOID WINAPI SetupInitDefaultQueueCallback(HWND owner);
ZW_API void WINAPI SetupTermDefaultQueueCallback(PVOID context);
// Without a window: copies are done, a failed copy is skipped.
ZW_API UINT WINAPI SetupDefaultQueueCallbackA(PVOID context, UINT notification, UINT_PTR param1,
                                              UINT_PTR param2);

// ---- The INF store ----
#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2

#define SUOI_FORCEDELETE 0x00000001

// Copies an INF into the INF folder as oemN.inf (N the lowest free number); an INF of the same
// content already there is reused. The stored name goes to destinationInfFileName when given.
ZW_API BOOL WINAPI SetupCopyOEMInfA(PCSTR sourceInfFileName, PCSTR oemSourceMediaLocation,
                                    DWORD oemSourceMediaType, DWORD copyStyle, PSTR destinationInfFileName,
                                    DWORD destinationInfFileNameSize, PDWORD requiredSize,
                                    PSTR* destinationInfFileNameComponent);
// Deletes an oemN.inf (and its .pnf) from the INF folder; without SUOI_FORCEDELETE an INF that a
// device node is installed from stays (ERROR_INF_IN_USE_BY_DEVICES).
ZW_API BOOL WINAPI SetupUninstallOEMInfA(PCSTR infFileName, DWORD flags, PVOID reserved);
