// misaligned-caller DLL: calls the entry points of a 32-bit driver DLL, and the slots of the class
// factory it hands out, the way a host built by another compiler may: on a stack that is only
// 4-byte aligned (32-bit Windows promises no more), with stdcall argument passing. Every call must
// return its documented result and remove exactly its own arguments from the stack.
//
// The device is absent, so CreateInstance fails and no IASIO object exists here; the ASIO slots'
// conventions are checked on the DLL's code by vtable_conventions.py instead.
//
// Exit status: 0 when every call behaved, 1 otherwise, 2 when the DLL or an export is missing.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "platform/win32.h"

static_assert(sizeof(void*) == 4, "misaligned-caller is a 32-bit program");

// Calls function with count 32-bit stack arguments (args[0] pushed last), with ESP
// 4 modulo 16 at the call instruction: the callee finds its stack 4 bytes off the 16-byte
// alignment that GCC assumes by default. Returns EAX; popped receives the bytes the callee removed.
extern "C" std::uint32_t misalignedCall(const void* function, const std::uint32_t* args, std::uint32_t count,
                                        std::uint32_t* popped);
asm(R"(
  .text
  .globl _misalignedCall
_misalignedCall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ebx
  leal (,%ebx,4), %eax
  movl %esp, %edi
  subl %eax, %edi
  subl $64, %edi
  andl $-16, %edi
  addl $4, %edi
  movl %edi, %esp
  xorl %ecx, %ecx
1:
  cmpl %ebx, %ecx
  jae 2f
  movl (%esi,%ecx,4), %edx
  movl %edx, (%esp,%ecx,4)
  incl %ecx
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %edx
  subl %edi, %edx
  movl 20(%ebp), %ecx
  movl %edx, (%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret

  .globl _entryStack
_entryStack:
  movl %esp, %eax
  ret
)");

// Returns ESP as the callee finds it on entry: the address of its return address.
extern "C" std::uint32_t entryStack();

namespace {

int failures = 0;

std::uint32_t word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// One stdcall through a misaligned stack: checks the result and the bytes removed (4 per argument).
void call(const char* what, const void* function, std::initializer_list<std::uint32_t> args,
          HRESULT expected) {
  const auto count = static_cast<std::uint32_t>(args.size());
  std::uint32_t popped = 0;
  const auto result = static_cast<HRESULT>(misalignedCall(function, args.begin(), count, &popped));
  const bool good = result == expected && popped == 4 * count;
  std::printf("%-44s 0x%08lX, popped %2u bytes  %s\n", what, static_cast<unsigned long>(result),
              static_cast<unsigned>(popped), good ? "ok" : "WRONG");
  if (!good) {
    std::printf("  expected 0x%08lX and %u bytes\n", static_cast<unsigned long>(expected),
                static_cast<unsigned>(4 * count));
    ++failures;
  }
}

const void* slot(const void* object, int index) {
  return (*static_cast<void* const* const*>(object))[index];
}

// A class ID that was never registered: the factory takes any.
constexpr CLSID kClassId = {0x5A1E0F00, 0x1234, 0x4ABC, {0x9D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: misaligned-caller DRIVER-DLL\n");
    return 2;
  }
  const HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "misaligned-caller: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  const char* const names[] = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                               "DllUnregisterServer"};
  const void* entry[4] = {};
  for (int i = 0; i < 4; ++i) {
    entry[i] = reinterpret_cast<const void*>(GetProcAddress(module, names[i]));
    if (entry[i] == nullptr) {
      std::fprintf(stderr, "misaligned-caller: no undecorated export %s\n", names[i]);
      return 2;
    }
  }
  // The harness itself: a callee must find ESP 16-byte aligned, where GCC expects 12 modulo 16.
  std::uint32_t popped = 0;
  const std::uint32_t entryEsp =
      misalignedCall(reinterpret_cast<const void*>(&entryStack), nullptr, 0, &popped);
  if (entryEsp % 16 != 0 || popped != 0) {
    std::printf("the harness did not misalign the stack (ESP at entry 0x%08lX)\n",
                static_cast<unsigned long>(entryEsp));
    return 1;
  }
  const void* getClassObject = entry[0];
  const void* canUnloadNow = entry[1];

  void* factory = nullptr;
  void* unknown = nullptr;
  void* object = &unknown;  // must come back null
  call("DllGetClassObject(IID_IClassFactory)", getClassObject,
       {word(&kClassId), word(&IID_IClassFactory), word(&factory)}, S_OK);
  if (factory == nullptr) {
    std::printf("no class factory: the remaining calls are skipped\n");
    return 1;
  }
  call("DllGetClassObject(IID_IDispatch)", getClassObject,
       {word(&kClassId), word(&IID_IDispatch), word(&unknown)}, E_FAIL);
  call("IClassFactory::QueryInterface(IUnknown)", slot(factory, 0),
       {word(factory), word(&IID_IUnknown), word(&unknown)}, S_OK);
  call("IClassFactory::AddRef", slot(factory, 1), {word(factory)}, 3);
  call("IClassFactory::Release", slot(factory, 2), {word(factory)}, 2);
  call("IClassFactory::Release", slot(factory, 2), {word(unknown)}, 1);
  call("IClassFactory::CreateInstance (no device)", slot(factory, 3),
       {word(factory), 0, word(&kClassId), word(&object)}, E_FAIL);
  if (object != nullptr) {
    std::printf("CreateInstance failed but left an object pointer\n");
    ++failures;
  }
  call("IClassFactory::LockServer(TRUE)", slot(factory, 4), {word(factory), TRUE}, S_OK);
  call("DllCanUnloadNow (factory alive, locked)", canUnloadNow, {}, S_FALSE);
  call("IClassFactory::Release (last)", slot(factory, 2), {word(factory)}, 0);
  call("DllCanUnloadNow (locked)", canUnloadNow, {}, S_FALSE);
  // The factory is gone; LockServer works on the module's count, so call it through a fresh one.
  factory = nullptr;
  call("DllGetClassObject(IID_IUnknown)", getClassObject,
       {word(&kClassId), word(&IID_IUnknown), word(&factory)}, S_OK);
  if (factory != nullptr) {
    call("IClassFactory::LockServer(FALSE)", slot(factory, 4), {word(factory), FALSE}, S_OK);
    call("IClassFactory::Release (last)", slot(factory, 2), {word(factory)}, 0);
  }
  call("DllCanUnloadNow (nothing alive)", canUnloadNow, {}, S_OK);
  call("DllRegisterServer", entry[2], {}, S_OK);
  call("DllUnregisterServer", entry[3], {}, S_OK);

  std::printf("%s\n", failures == 0 ? "every call behaved" : "some calls misbehaved");
  return failures == 0 ? 0 : 1;
}
