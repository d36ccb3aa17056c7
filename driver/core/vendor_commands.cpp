// The driver object's vendor commands: each goes to the device the creation probe matched.
#include "driver/core/asio_sample.h"
#include "driver/core/vendor_hid.h"

bool CAsioSample::setDsd64Mode(bool enable) {
  return sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd64Mode, enable);
}

bool CAsioSample::setDsd128Mode(bool enable) {
  return sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd128Mode, enable);
}

bool CAsioSample::setDsd256Mode(bool enable) {
  return sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd256Mode, enable);
}

bool CAsioSample::setDsd512Mode(bool enable) {
  return sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dsd512Mode, enable);
}

void CAsioSample::setDopMode(bool enable) {
  // DoP decoding is switched as a side effect of the data: nothing waits for the answer.
  (void)sendVendorCommand(matchedVendorId, matchedProductId, VendorCommand::dopMode, enable);
}

bool CAsioSample::canSendVendorCommands() const {
  return vendorCommandsReachDevice(matchedVendorId, matchedProductId);
}
