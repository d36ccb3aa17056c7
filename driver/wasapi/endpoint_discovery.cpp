// Endpoint discovery: the device's render endpoint is the first active render endpoint whose device
// instance path names an entry of DeviceIdTable.
#include "driver/wasapi/endpoint_discovery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/asio_tables.h"
#include "driver/core/com_ref.h"
#include "driver/core/device_ids.h"
#include "driver/core/registry_names.h"
#include "driver/core/text_copy.h"
#include "driver/wasapi/endpoint_keys.h"
#include "driver/wasapi/endpoint_list.h"
#include "driver/wasapi/format_probe.h"

namespace {

// The probe's depths, with their bits in the depth mask.
struct ProbedDepth {
  WORD bits;
  DWORD maskBit;
};
constexpr std::array<ProbedDepth, 3> probedDepths{{{16, depthBit16}, {24, depthBit24}, {32, depthBit32}}};

void upperCaseAscii(WCHAR* text) {
  for (; *text != 0; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<WCHAR>(*text - 'a' + 'A');
}

// The endpoint test: keeps endpoint index of the collection in list when its instance path is the
// device's. True when it was kept, which ends the search.
bool keepMatchingEndpoint(CAsioSample& driver, IMMDeviceCollection* collection, UINT index,
                          EndpointList& list) {
  // Cleared for every endpoint, so a property of another type cannot leave the last path behind.
  WCHAR widePath[MAX_PATH] = {};
  if (FAILED(readEndpointProperty(collection, index, deviceInstancePathKey, widePath))) return false;
  upperCaseAscii(widePath);
  char path[MAX_PATH] = {};
  if (WideCharToMultiByte(CP_ACP, 0, widePath, -1, path, MAX_PATH, nullptr, nullptr) == 0) return false;
  path[MAX_PATH - 1] = '\0';
  if (FAILED(matchDeviceInstancePath(driver, path))) return false;
  copyTruncated(driver.driverName, sizeof(driver.driverName), asioDriverName);
  if (list.count >= std::size(list.endpoints)) return false;
  IMMDevice* endpoint = nullptr;
  if (FAILED(collection->Item(index, &endpoint)) || endpoint == nullptr) return false;
  list.endpoints[list.count++] = endpoint;
  return true;
}

// Enumerates the active endpoints of one data flow and runs the endpoint test over them in order.
HRESULT searchEndpoints(CAsioSample& driver, IMMDeviceEnumerator* enumerator, EDataFlow flow,
                        ComRef<IMMDeviceCollection>& collection, EndpointList& list) {
  HRESULT result = enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put());
  if (FAILED(result)) return result;
  if (!collection) return E_FAIL;
  UINT count = 0;
  result = collection->GetCount(&count);
  if (FAILED(result)) return result;
  for (UINT index = 0; index < count; ++index)
    if (keepMatchingEndpoint(driver, collection.get(), index, list)) break;
  return S_OK;
}

HRESULT createEnumerator(ComRef<IMMDeviceEnumerator>& enumerator) {
  const HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                          __uuidof(IMMDeviceEnumerator), enumerator.putVoid());
  if (FAILED(result)) return result;
  return enumerator ? S_OK : E_FAIL;
}

// The depths the endpoint accepts at any table rate; sets container24In32 when 24-bit samples were
// accepted only in a 32-bit container at some rate.
DWORD probeDepthMask(CAsioSample& driver, IMMDevice* endpoint) {
  driver.container24In32 = 0;
  DWORD depthMask = 0;
  for (const UINT rate : SampleRateTable) {
    for (const ProbedDepth& depth : probedDepths) {
      HRESULT result = probeExclusiveFormat(endpoint, rate, depth.bits, depth.bits);
      if (depth.bits == 24 && FAILED(result)) {
        result = probeExclusiveFormat(endpoint, rate, 32, 24);
        if (SUCCEEDED(result)) driver.container24In32 = 1;
      }
      if (SUCCEEDED(result)) depthMask |= depth.maskBit;
    }
  }
  return depthMask;
}

HRESULT probeWithEnumerator(CAsioSample& driver, ComRef<IMMDeviceEnumerator>& enumerator,
                            ComRef<IMMDeviceCollection>& renderCollection,
                            ComRef<IMMDeviceCollection>& captureCollection) {
  HRESULT result = createEnumerator(enumerator);
  if (FAILED(result)) return result;
  EndpointList& render = driver.backendDevices.renderEndpoints;
  result = searchEndpoints(driver, enumerator.get(), eRender, renderCollection, render);
  if (FAILED(result)) return result;
  if (render.count == 0) return E_FAIL;
  // A capture endpoint of the device takes no part in what follows; only a failed search counts.
  result = searchEndpoints(driver, enumerator.get(), eCapture, captureCollection,
                           driver.backendDevices.captureEndpoints);
  if (FAILED(result)) return result;

  const DWORD depthMask = probeDepthMask(driver, render.endpoints[0]);
  if (depthMask == 0) return E_FAIL;
  driver.capabilityMask = (driver.capabilityMask & ~0xFFu) | depthMask;
  driver.state = 1;
  driver.beginTimerResolution();  // the driver object's destruction ends it if it began
  if (driver.isBlockOwned()) {
    copyTruncated(driver.statusBlock->deviceName, sizeof(driver.statusBlock->deviceName), driver.driverName);
    setChangeFlag(*driver.statusBlock);
  }
  return S_OK;
}

}  // namespace

HRESULT readEndpointProperty(IMMDeviceCollection* collection, UINT index, const PROPERTYKEY& key,
                             WCHAR (&buffer)[MAX_PATH]) {
  ComRef<IMMDevice> endpoint;
  HRESULT result = collection->Item(index, endpoint.put());
  if (FAILED(result)) return result;
  if (!endpoint) return E_FAIL;
  ComRef<IPropertyStore> store;
  result = endpoint->OpenPropertyStore(STGM_READ, store.put());
  if (FAILED(result)) return result;
  if (!store) return E_FAIL;
  PROPVARIANT value;
  PropVariantInit(&value);
  result = store->GetValue(key, &value);
  if (SUCCEEDED(result)) {
    if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
      std::size_t length = 0;
      while (length < MAX_PATH - 1 && value.pwszVal[length] != 0) ++length;
      std::memcpy(buffer, value.pwszVal, length * sizeof(WCHAR));
      buffer[length] = 0;
    } else if (value.vt == VT_BLOB && value.blob.pBlobData != nullptr) {
      std::memcpy(buffer, value.blob.pBlobData, std::min<std::size_t>(value.blob.cbSize, MAX_PATH));
    }
  }
  const HRESULT cleared = PropVariantClear(&value);
  return FAILED(result) ? result : cleared;
}

HRESULT probeEndpoints(CAsioSample& driver, REFCLSID ownerClsid) {
  driver.claimStatusBlock(ownerClsid);
  driver.ownerClsid = ownerClsid;
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDeviceCollection> renderCollection;
  ComRef<IMMDeviceCollection> captureCollection;
  const HRESULT result = probeWithEnumerator(driver, enumerator, renderCollection, captureCollection);
  releaseEndpointList(driver.backendDevices.renderEndpoints);
  releaseEndpointList(driver.backendDevices.captureEndpoints);
  return result;
}

HRESULT openStreamingEndpoints(CAsioSample& driver) {
  ComRef<IMMDeviceEnumerator> enumerator;
  HRESULT result = createEnumerator(enumerator);
  if (FAILED(result)) return result;
  ComRef<IMMDeviceCollection> collection;
  EndpointList& render = driver.backendDevices.renderEndpoints;
  result = searchEndpoints(driver, enumerator.get(), eRender, collection, render);
  if (SUCCEEDED(result) && render.count == 0) result = E_FAIL;
  if (FAILED(result)) releaseEndpointList(render);
  return result;
}
