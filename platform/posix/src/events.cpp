// Events: manual-reset events stay signalled until reset and release all their waiters; an
// auto-reset event is consumed by the one wait it releases.
#include "handles.h"

namespace zw {
namespace {

struct Event final : Waitable {
  static constexpr WaitableKind kKind = WaitableKind::event;
  Event(bool manualReset, bool initialState) : Waitable(kKind) {
    autoReset = !manualReset;
    state = initialState;
  }
};

bool setState(HANDLE handle, bool state) {
  WaitLock lock;
  Event* event = lookupLocked<Event>(handle);
  if (event == nullptr) return false;
  event->state = state;
  if (state) wakeWaiters(*event);
  return true;
}

}  // namespace
}  // namespace zw

ZW_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                  LPCSTR name) {
  return zw::createObject<zw::Event>(
      name, [&] { return zw::makeWaitable<zw::Event>(manualReset != FALSE, initialState != FALSE); });
}

ZW_API HANDLE WINAPI OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
  return zw::openObject<zw::Event>(name);
}

ZW_API BOOL WINAPI SetEvent(HANDLE event) {
  return zw::setState(event, true) ? TRUE : FALSE;
}

ZW_API BOOL WINAPI ResetEvent(HANDLE event) {
  return zw::setState(event, false) ? TRUE : FALSE;
}
