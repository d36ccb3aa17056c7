// Creating a driver the way hosts do.
#include "tools/host/asio_driver.h"

namespace zelvo::host {

HRESULT AsioDriver::create(REFCLSID clsid, std::optional<AsioDriver>& driver) {
  driver.reset();
  ComPtr<IASIO> asio;
  // ASIO has no interface ID of its own: hosts ask for the class ID as the interface.
  const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, asio.put());
  if (FAILED(result)) return result;
  if (!asio) return E_POINTER;
  driver.emplace(AsioDriver(std::move(asio)));
  return S_OK;
}

HRESULT AsioDriver::createByName(std::string_view name, std::optional<AsioDriver>& driver) {
  driver.reset();
  const std::optional<InstalledDriver> installed = findInstalledDriver(name);
  if (!installed || !installed->clsidValid) return REGDB_E_CLASSNOTREG;
  return create(installed->clsid, driver);
}

}  // namespace zelvo::host
