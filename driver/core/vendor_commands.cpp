// The driver object's vendor commands: each goes to the device the creation probe matched.
#include "driver/core/asio_sample.h"
#include "driver/core/vendor_hid.h"

void CAsioSample::setDsd64Mode(bool enable) {
  sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd64Mode, enable);
}

void CAsioSample::setDsd128Mode(bool enable) {
  sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd128Mode, enable);
}

void CAsioSample::setDsd256Mode(bool enable) {
  sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd256Mode, enable);
}

void CAsioSample::setDsd512Mode(bool enable) {
  sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd512Mode, enable);
}

void CAsioSample::setDopMode(bool enable) {
  sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dopMode, enable);
}
