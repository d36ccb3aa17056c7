// Per-thread COM initialisation and the process's multithreaded apartment.
#include <atomic>

#include "com_internal.h"

namespace {

enum class Apartment { none, singleThreaded, multithreaded };

struct ThreadState {
  Apartment apartment = Apartment::none;
  unsigned initialisations = 0;
};

thread_local ThreadState threadState;
std::atomic<unsigned> multithreadedThreads{0};
std::atomic<unsigned> initialisedThreads{0};

}  // namespace

namespace zw::com {
bool usableOnThisThread() {
  return threadState.initialisations > 0 || multithreadedThreads.load() > 0;
}
}  // namespace zw::com

ZW_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
  constexpr DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (reserved || (coInit & ~known)) return E_INVALIDARG;
  const Apartment wanted =
      (coInit & COINIT_APARTMENTTHREADED) ? Apartment::singleThreaded : Apartment::multithreaded;
  if (threadState.initialisations > 0) {
    if (threadState.apartment != wanted) return RPC_E_CHANGED_MODE;
    ++threadState.initialisations;
    return S_FALSE;
  }
  threadState = {wanted, 1};
  if (wanted == Apartment::multithreaded) ++multithreadedThreads;
  ++initialisedThreads;
  return S_OK;
}

ZW_API HRESULT WINAPI CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

ZW_API void WINAPI CoUninitialize() {
  if (threadState.initialisations == 0 || --threadState.initialisations > 0) return;
  if (threadState.apartment == Apartment::multithreaded) --multithreadedThreads;
  threadState.apartment = Apartment::none;
  // The process's last apartment is gone: its libraries may go too.
  if (--initialisedThreads == 0) zw::com::freeUnusedLibraries();
}
