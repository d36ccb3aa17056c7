// One ASIO driver, loaded as a host loads it: CoCreateInstance(clsid, null, CLSCTX_INPROC_SERVER,
// clsid) gives the driver's IASIO, which is then called through its interface only. The caller
// keeps COM initialised on its thread (ComApartment) for the driver's lifetime.
#pragma once

#include <optional>

#include "asio/asio.h"
#include "tools/host/driver_list.h"
#include "tools/host/holders.h"

namespace zelvo::host {

class AsioDriver {
 public:
  // The driver of this class ID, or the failure of its creation (the driver's own HRESULT when its
  // class factory refused, for instance when its device is absent).
  static HRESULT create(REFCLSID clsid, std::optional<AsioDriver>& driver);
  // The installed driver of this name; REGDB_E_CLASSNOTREG when there is none or its class ID is broken.
  static HRESULT createByName(std::string_view name, std::optional<AsioDriver>& driver);

  IASIO* operator->() const { return asio.get(); }
  IASIO* get() const { return asio.get(); }

 private:
  explicit AsioDriver(ComPtr<IASIO> asio) : asio(std::move(asio)) {}
  ComPtr<IASIO> asio;
};

}  // namespace zelvo::host
