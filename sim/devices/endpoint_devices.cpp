// The simulated MMDevice API: the device enumerator, endpoint collections, endpoints and their
// property stores, answering from the machine profile.
#include "sim/devices/endpoint_devices.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sim/devices/endpoint_audio_client.h"
#include "sim/devices/endpoint_com.h"
#include "sim/devices/endpoint_profile.h"

namespace zw::sim::endpoint {
namespace {

// The device instance path of an endpoint's audio device.
constexpr PROPERTYKEY deviceInstancePathKey = {
    {0xB3F8FA53, 0x0004, 0x438E, {0x90, 0x03, 0x51, 0xA4, 0x6E, 0x13, 0x9B, 0xFC}}, 2};
constexpr PROPERTYKEY friendlyNameKey = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

constexpr HRESULT storeAccessDenied = static_cast<HRESULT>(0x80030005);  // STG_E_ACCESSDENIED

bool sameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  return IsEqualGUID(a.fmtid, b.fmtid) && a.pid == b.pid;
}

// A copy of text in task memory, as property values and endpoint IDs are handed out.
LPWSTR taskMemoryString(const WideString& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

HRESULT stringValue(const WideString& text, PROPVARIANT& value) {
  value.pwszVal = taskMemoryString(text);
  if (value.pwszVal == nullptr) return E_OUTOFMEMORY;
  value.vt = VT_LPWSTR;
  return S_OK;
}

class PropertyStore : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::shared_ptr<const EndpointConfig> config) : config(std::move(config)) {}

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<DWORD>(keys().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    if (key == nullptr) return E_POINTER;
    const std::vector<PROPERTYKEY> present = keys();
    if (index >= present.size()) return E_INVALIDARG;
    *key = present[index];
    return S_OK;
  }
  // A key the endpoint does not have gives an empty value, as the system's property stores do.
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    PropVariantInit(value);
    if (sameKey(key, friendlyNameKey)) return stringValue(config->friendlyName, *value);
    if (!sameKey(key, deviceInstancePathKey)) return S_OK;
    switch (config->pathProperty) {
      case PathProperty::string:
        return stringValue(config->instancePath, *value);
      case PathProperty::blob: {
        const ULONG bytes = static_cast<ULONG>(config->instancePath.size() * sizeof(WCHAR));
        value->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
        if (value->blob.pBlobData == nullptr) return E_OUTOFMEMORY;
        std::memcpy(value->blob.pBlobData, config->instancePath.data(), bytes);
        value->blob.cbSize = bytes;
        value->vt = VT_BLOB;
        return S_OK;
      }
      case PathProperty::number:
        value->vt = VT_UI4;
        value->ulVal = 1;
        return S_OK;
      case PathProperty::missing:
        return S_OK;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    return storeAccessDenied;  // opened for reading only
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return storeAccessDenied; }

 private:
  std::vector<PROPERTYKEY> keys() const {
    std::vector<PROPERTYKEY> present{friendlyNameKey};
    if (config->pathProperty != PathProperty::missing) present.push_back(deviceInstancePathKey);
    return present;
  }

  std::shared_ptr<const EndpointConfig> config;
};

class Endpoint : public ComObject<IMMDevice> {
 public:
  explicit Endpoint(std::shared_ptr<const EndpointConfig> config) : config(std::move(config)) {}

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD clsContext, PROPVARIANT* activationParams,
                                     void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (config->state != DEVICE_STATE_ACTIVE) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
    auto* client = new AudioClient(*config);
    return handOut(client, iid, object);
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = nullptr;
    if (access != STGM_READ) return E_ACCESSDENIED;  // endpoint properties are the system's
    return handOut(new PropertyStore(config), __uuidof(IPropertyStore), reinterpret_cast<void**>(store));
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    if (id == nullptr) return E_POINTER;
    *id = taskMemoryString(config->id);
    return *id != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (state == nullptr) return E_POINTER;
    *state = config->state;
    return S_OK;
  }

 private:
  std::shared_ptr<const EndpointConfig> config;
};

class EndpointCollection : public ComObject<IMMDeviceCollection> {
 public:
  explicit EndpointCollection(std::vector<std::shared_ptr<const EndpointConfig>> members)
      : members(std::move(members)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT>(members.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (index >= members.size()) return E_INVALIDARG;
    return handOut(new Endpoint(members[index]), __uuidof(IMMDevice), reinterpret_cast<void**>(device));
  }

 private:
  const std::vector<std::shared_ptr<const EndpointConfig>> members;
};

constexpr HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class DeviceEnumerator : public ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                               IMMDeviceCollection** devices) override {
    if (devices == nullptr) return E_POINTER;
    *devices = nullptr;
    if (dataFlow < eRender || dataFlow > eAll || stateMask == 0 || (stateMask & ~DEVICE_STATEMASK_ALL) != 0)
      return E_INVALIDARG;
    std::vector<std::shared_ptr<const EndpointConfig>> members;
    for (EndpointConfig& config : endpointsFromProfile())
      if ((dataFlow == eAll || config.flow == dataFlow) && (config.state & stateMask) != 0)
        members.push_back(std::make_shared<const EndpointConfig>(std::move(config)));
    return handOut(new EndpointCollection(std::move(members)), __uuidof(IMMDeviceCollection),
                   reinterpret_cast<void**>(devices));
  }
  // The first active endpoint of the flow plays every role.
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                    IMMDevice** endpoint) override {
    if (endpoint == nullptr) return E_POINTER;
    *endpoint = nullptr;
    if (dataFlow != eRender && dataFlow != eCapture) return E_INVALIDARG;
    for (EndpointConfig& config : endpointsFromProfile())
      if (config.flow == dataFlow && config.state == DEVICE_STATE_ACTIVE)
        return handOut(new Endpoint(std::make_shared<const EndpointConfig>(std::move(config))),
                       __uuidof(IMMDevice), reinterpret_cast<void**>(endpoint));
    return notFound;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
    if (id == nullptr || device == nullptr) return E_POINTER;
    *device = nullptr;
    for (EndpointConfig& config : endpointsFromProfile())
      if (config.id == std::basic_string_view<WCHAR>(id))
        return handOut(new Endpoint(std::make_shared<const EndpointConfig>(std::move(config))),
                       __uuidof(IMMDevice), reinterpret_cast<void**>(device));
    return notFound;
  }
  // No notifications are sent: a change of the profile shows in the next enumeration.
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return client != nullptr ? S_OK : E_POINTER;
  }
};

}  // namespace

HRESULT createDeviceEnumerator(REFIID iid, void** object) {
  return handOut(new DeviceEnumerator, iid, object);
}

}  // namespace zw::sim::endpoint
