// The test KS render filter's device object: its configuration from the device host, its
// interfaces, the pin instances open per factory and its record channel.
#pragma once

#include "sim/kernel/record_channel.h"
#include "sim/ks-device/ks_device_control.h"

namespace zw::sim::ksdevice {

struct FilterDevice {
  DEVICE_OBJECT* self;
  DEVICE_OBJECT* lower;
  DEVICE_OBJECT* pdo;
  UNICODE_STRING audioLink;
  UNICODE_STRING renderLink;
  UNICODE_STRING controlLink;
  PIO_WORKITEM unplugWork;

  KSPIN_LOCK lock;  // guards what follows
  KsDeviceConfig config;
  bool configured;
  bool interfacesEnabled;
  bool unplugged;
  ULONG openInstances[maxPins];
  ULONG nextPinSerial;

  kernel::RecordChannel record;
};

// Called by a pin whose unplug fault came due (from its clock's DPC): every later request fails and
// the interfaces are disabled, as when the device leaves the bus.
void unplugFilter(FilterDevice& filter);

}  // namespace zw::sim::ksdevice
