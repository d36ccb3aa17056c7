// Reading the caller's memory through NtReadVirtualMemory. ntoskrnl.exe does not export it, and a
// driver may import nothing else, so it is found in the ntdll.dll of the driver's host process
// (winedevice.exe) through the process's list of loaded modules and ntdll's export table.
#include "sim/kernel/caller_memory.h"

namespace zw::sim::kernel {
namespace {

using ReadVirtualMemory = NTSTATUS(NTAPI*)(HANDLE, PVOID, PVOID, SIZE_T, SIZE_T*);

// x64 offsets: TEB's PEB (gs:0x60), PEB.Ldr, PEB_LDR_DATA.InLoadOrderModuleList,
// LDR_DATA_TABLE_ENTRY.DllBase and .BaseDllName; the PE header's export directory entry.
constexpr SIZE_T pebLoaderData = 0x18;
constexpr SIZE_T loaderLoadOrderList = 0x10;
constexpr SIZE_T entryDllBase = 0x30;
constexpr SIZE_T entryBaseName = 0x58;
constexpr SIZE_T dosNewHeader = 0x3C;
constexpr SIZE_T ntExportDirectory = 0x18 + 112;  // PE32+ optional header's data directory 0

template <typename T>
T at(const void* base, SIZE_T offset) {
  T value;
  RtlCopyMemory(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

bool sameNameIgnoringCase(const UNICODE_STRING& name, const wchar_t* wanted) {
  const USHORT length = name.Length / sizeof(WCHAR);
  for (USHORT i = 0; i < length; ++i) {
    WCHAR c = name.Buffer[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<WCHAR>(c - L'A' + L'a');
    if (wanted[i] == 0 || c != wanted[i]) return false;
  }
  return wanted[length] == 0;
}

const uint8_t* loadedModule(const wchar_t* name) {
  const uint8_t* peb;
  asm volatile("movq %%gs:0x60, %0" : "=r"(peb));
  const auto* loader = at<const uint8_t*>(peb, pebLoaderData);
  const auto* list = reinterpret_cast<const LIST_ENTRY*>(loader + loaderLoadOrderList);
  for (const LIST_ENTRY* entry = list->Flink; entry != list; entry = entry->Flink) {
    const auto* module = reinterpret_cast<const uint8_t*>(entry);
    if (sameNameIgnoringCase(at<UNICODE_STRING>(module, entryBaseName), name))
      return at<const uint8_t*>(module, entryDllBase);
  }
  return nullptr;
}

bool sameText(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void* exported(const uint8_t* image, const char* name) {
  const uint8_t* nt = image + at<ULONG>(image, dosNewHeader);
  const ULONG directory = at<ULONG>(nt, ntExportDirectory);
  if (directory == 0) return nullptr;
  const uint8_t* exports = image + directory;
  const ULONG count = at<ULONG>(exports, 0x18);
  const auto* functions = reinterpret_cast<const ULONG*>(image + at<ULONG>(exports, 0x1C));
  const auto* names = reinterpret_cast<const ULONG*>(image + at<ULONG>(exports, 0x20));
  const auto* ordinals = reinterpret_cast<const USHORT*>(image + at<ULONG>(exports, 0x24));
  for (ULONG i = 0; i < count; ++i)
    if (sameText(reinterpret_cast<const char*>(image + names[i]), name))
      return const_cast<uint8_t*>(image + functions[ordinals[i]]);
  return nullptr;
}

ReadVirtualMemory readFunction() {
  static ReadVirtualMemory found;  // the same for the life of the process
  if (found == nullptr) {
    const uint8_t* ntdll = loadedModule(L"ntdll.dll");
    if (ntdll != nullptr) found = reinterpret_cast<ReadVirtualMemory>(exported(ntdll, "NtReadVirtualMemory"));
  }
  return found;
}

}  // namespace

bool CallerProcess::open() {
  close();
  CLIENT_ID client{};
  client.UniqueProcess = PsGetCurrentProcessId();
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  constexpr ACCESS_MASK vmRead = 0x0010;  // PROCESS_VM_READ
  if (!NT_SUCCESS(ZwOpenProcess(&process, vmRead, &attributes, &client))) {
    process = nullptr;
    return false;
  }
  id = client.UniqueProcess;
  return readFunction() != nullptr;
}

void CallerProcess::close() {
  if (process != nullptr) (void)ZwClose(process);
  process = nullptr;
  id = nullptr;
}

bool CallerProcess::read(uint64_t address, void* to, SIZE_T bytes) const {
  const ReadVirtualMemory readMemory = readFunction();
  if (process == nullptr || readMemory == nullptr) return false;
  SIZE_T done = 0;
  const NTSTATUS status =
      readMemory(process, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address)), to, bytes, &done);
  return NT_SUCCESS(status) && done == bytes;
}

}  // namespace zw::sim::kernel
