// The driver object's construction, QueryInterface and destruction, and its tests on the shared
// status block.
#include "driver/core/asio_sample.h"

#include <cstring>

#include "driver/core/backend.h"
#include "driver/core/buffers_checks.h"
#include "driver/core/thread_join.h"

CAsioSample::CAsioSample() {
  openStatusBlock();
}

// Opens the machine's status block, or creates it when no one has it yet. Only the object whose
// creation made the mapping zero-fills it and loads the shared settings into it.
void CAsioSample::openStatusBlock() {
  bool created = false;
  blockMapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, sharedStatusBlockName);
  if (!isOpenHandle(blockMapping)) {
    blockMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SharedStatusBlock), sharedStatusBlockName);
    // Another object may have created it between the two calls; then it counts as opened.
    created = isOpenHandle(blockMapping) && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  if (!isOpenHandle(blockMapping)) return;
  statusBlock = static_cast<SharedStatusBlock*>(MapViewOfFile(blockMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (statusBlock == nullptr || !created) return;
  std::memset(statusBlock, 0, sizeof(SharedStatusBlock));
  blockStore(statusBlock->magic, sharedStatusBlockMagic);
  loadDriverSettings();
}

// Gives up this object's view and handle of the block; the block itself lives on while any other
// user keeps it mapped.
void CAsioSample::releaseStatusBlock() {
  if (statusBlock != nullptr) (void)UnmapViewOfFile(statusBlock);  // nothing to do about a failure
  statusBlock = nullptr;
  closeAndClear(blockMapping);
}

bool CAsioSample::isBlockValid() const {
  return statusBlock != nullptr && blockLoad(statusBlock->magic) == sharedStatusBlockMagic;
}

bool CAsioSample::isBlockOwned() const {
  // Every object of a build has the same class ID: only the one that claimed the block owns it.
  return isOpenHandle(ownerLease) && isBlockOfThisClass();
}

bool CAsioSample::isBlockOfThisClass() const {
  if (!isBlockValid()) return false;
  DWORD ownerWords[4];
  std::memcpy(ownerWords, &ownerClsid, sizeof(ownerWords));
  for (int i = 0; i < 4; ++i)
    if (blockLoad(statusBlock->ownerClsid[i]) != ownerWords[i]) return false;
  return true;
}

void CAsioSample::claimStatusBlock(REFCLSID clsid) {
  if (!isBlockValid()) return;
  // Every owner holds the lease, so only the object whose creation makes it is free to claim: the
  // block is then unowned, or its owner's object is gone (its process ended without releasing it).
  HANDLE lease = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, blockOwnerLeaseName);
  if (!isOpenHandle(lease)) return;  // without the lease no later prober could tell this owner lives
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    closeAndClear(lease);  // a live owner, of either build
    return;
  }
  ownerLease = lease;
  blockStore(statusBlock->driverState, state);
  DWORD clsidWords[4];
  std::memcpy(clsidWords, &clsid, sizeof(clsidWords));
  for (int i = 0; i < 4; ++i) blockStore(statusBlock->ownerClsid[i], clsidWords[i]);
  clearDsdFields(*statusBlock);  // a dead owner's stream plays no more
  setChangeFlag(*statusBlock);
}

void CAsioSample::beginTimerResolution() {
  timerPeriodBegun = timeBeginPeriod(1) == TIMERR_NOERROR;
}

HRESULT STDMETHODCALLTYPE CAsioSample::QueryInterface(REFIID iid, void** object) {
  return NonDelegatingQueryInterface(iid, object);
}
ULONG STDMETHODCALLTYPE CAsioSample::AddRef() {
  return NonDelegatingAddRef();
}
ULONG STDMETHODCALLTYPE CAsioSample::Release() {
  return NonDelegatingRelease();
}

HRESULT STDMETHODCALLTYPE CAsioSample::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, ownerClsid)) {
    IASIO* asio = this;
    *object = asio;
    (void)asio->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

CAsioSample::~CAsioSample() {
  // Ends only the creation probe's own request: a failed creation leaves the host's requests alone.
  if (timerPeriodBegun) (void)timeEndPeriod(1);  // a request that began ends
  timerPeriodBegun = 0;
  if (state == 4) {
    (void)stop();  // the object goes away whatever stop reports
    state = 3;
  }
  if (state == 3) {
    (void)disposeBuffers();  // likewise
    state = 2;
  }
  if (state == 2) {
    if (isOpenHandle(serviceThread)) {
      // The thread also ends when its wait fails, so the join does not depend on this result.
      (void)SetEvent(serviceEvents[0]);
      joinThread(serviceThread);
    }
    saveDriverSettings();
    state = 1;
  }
  for (HANDLE& event : controlEvents) closeAndClear(event);
  closeAndClear(watchdogStopEvent);
  closeAndClear(watchdogTimer);
  for (HANDLE& event : serviceEvents) closeAndClear(event);
  closeAndClear(ackEvent);
  backend::releaseDeviceResources(*this);
  state = 0;
  if (isBlockOwned()) {
    blockStore(statusBlock->driverState, 0);
    for (DWORD& word : statusBlock->ownerClsid) blockStore(word, 0);
    setChangeFlag(*statusBlock);
  }
  // Only after the block shows no owner: a prober that makes the lease then finds it unowned.
  closeAndClear(ownerLease);
  releaseStatusBlock();
}

namespace {

// Destroys a driver object released on its own streaming thread, then gives up the library reference
// that destroy() took for it, so that the library stays loaded while its code runs here.
DWORD WINAPI deferredDestroyEntry(LPVOID driver) {
  HMODULE library = nullptr;
  const bool found = GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&deferredDestroyEntry), &library);
  delete static_cast<CAsioSample*>(driver);
  if (found) FreeLibraryAndExitThread(library, 0);
  return 0;
}

}  // namespace

void CAsioSample::destroy() {
  if (!onStreamingThread(*this)) {
    delete this;
    return;
  }
  // The destruction stops and joins this very thread, so another one runs it, holding a reference to
  // the library until it is done.
  HMODULE library = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&deferredDestroyEntry), &library))
    return;  // no safe way to destroy it: the object stays
  HANDLE thread = CreateThread(nullptr, 0, deferredDestroyEntry, this, 0, nullptr);
  if (isOpenHandle(thread)) {
    closeAndClear(thread);  // the thread ends by itself
    return;
  }
  (void)FreeLibrary(library);  // only the reference taken above; the object stays, as above
}
