// Kernel-streaming filters: opening, topology nodes and pin factories.
#include "driver/ks/ks_filter.h"

#include <cstdio>
#include <iterator>
#include <new>

namespace {

bool copyName(char (&target)[MAX_PATH], const char* source) {
  if (source == nullptr) return false;
  const int written = std::snprintf(target, sizeof(target), "%s", source);
  return written >= 0 && written < static_cast<int>(sizeof(target));
}

}  // namespace

CKsFilter::CKsFilter(const char* friendlyName, const char* devicePath, HRESULT* result) {
  *result =
      copyName(friendlyName_, friendlyName) && copyName(devicePath_, devicePath) && devicePath_[0] != '\0'
          ? S_OK
          : E_INVALIDARG;
}

HRESULT CKsFilter::Instantiate() {
  Close();
  handle_ = CreateFileA(devicePath_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle_ != INVALID_HANDLE_VALUE) return S_OK;
  const DWORD error = GetLastError();
  handle_ = nullptr;
  return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

HRESULT CKsFilter::EnumerateNodes() {
  nodes_.clear();
  KSMULTIPLE_ITEM* items = nullptr;
  const HRESULT result = GetPropertyMulti(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, nullptr, &items);
  if (FAILED(result)) return result;
  const ULONG room = (items->Size - sizeof(KSMULTIPLE_ITEM)) / sizeof(GUID);
  const ULONG count = items->Count < room ? items->Count : room;
  const auto* types = reinterpret_cast<const GUID*>(items + 1);
  HRESULT status = S_OK;
  for (ULONG i = 0; i < count && SUCCEEDED(status); ++i) {
    CKsNode* node = new (std::nothrow) CKsNode(i, types[i]);
    if (node == nullptr || !nodes_.append(node)) status = E_OUTOFMEMORY;
  }
  delete[] reinterpret_cast<BYTE*>(items);
  return status;
}

HRESULT CKsAudFilter::EnumeratePins() {
  directionPinCount_ = 0;
  pins_.clear();
  ULONG pinCount = 0;
  HRESULT result = GetProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, nullptr, &pinCount, sizeof(pinCount));
  if (FAILED(result)) return result;
  for (ULONG pinId = 0; pinId < pinCount; ++pinId) {
    HRESULT pinResult = S_OK;
    CKsAudPin* pin = new (std::nothrow) CKsAudPin(*this, pinId, &pinResult);
    if (pin == nullptr) return E_OUTOFMEMORY;
    if (FAILED(pinResult)) {
      delete pin;  // a pin factory that cannot be described cannot be used
      continue;
    }
    if (!pins_.append(pin)) return E_OUTOFMEMORY;
    const bool sink =
        pin->Communication() == KSPIN_COMMUNICATION_SINK || pin->Communication() == KSPIN_COMMUNICATION_BOTH;
    if (sink && pin->DataFlow() == directionFlow() && directionPinCount_ < std::size(directionPins_))
      directionPins_[directionPinCount_++] = pin;
  }
  return directionPinCount_ != 0 ? S_OK : E_FAIL;
}

CKsAudPin* CKsAudRenFilter::FindViablePin(const WAVEFORMATEX& format, DWORD testFlags) const {
  for (unsigned i = 0; i < RenderPinCount(); ++i)
    if (RenderPin(i)->IsFormatSupported(format, testFlags)) return RenderPin(i);
  return nullptr;
}
