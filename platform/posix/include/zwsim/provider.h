// The device provider interface: how the simulated devices (the library zelvo_sim, built from
// sim/devices/*.cpp next to libzwin32.so) plug into the layer.
//
// The layer loads zelvo_sim from its own directory the first time a process needs a device
// (CoCreateInstance of a class the registry does not know, a device path opened: see
// loadDevices()) and calls its exported attach function once. That function runs every
// DeviceAttach hook of the library (in no particular order); a hook registers the
// device's built-in COM classes with registerClass() (and its other entry points with the layer
// parts that take them). Registration is process-wide and lasts for the life of the process.
//
// A device file in sim/devices writes:
//   static HRESULT createEnumerator(REFIID riid, void** object) { ... QueryInterface ... }
//   static void attach() { zw::provider::registerClass(CLSID_Something, &createEnumerator); }
//   static const zw::provider::DeviceAttach enumeratorAttach{&attach};
#pragma once

#include "platform/win32.h"

#define ZW_EXPORT __attribute__((visibility("default")))

namespace zw::provider {

// Creates a new object of a built-in class and returns its interface riid in *object (as
// IClassFactory::CreateInstance does without aggregation); the caller owns one reference.
using CreateFunction = HRESULT (*)(REFIID riid, void** object);

// Makes clsid a built-in class (CoGetClassObject and CoCreateInstance find it before the
// registry). Registering a class again replaces its create function.
ZW_EXPORT void registerClass(REFCLSID clsid, CreateFunction create);

// Loads the devices library and runs its attach function, once per process; later calls return
// at once. False when the library is not built next to the layer or has no attach function.
ZW_EXPORT bool loadDevices();

// The name of the attach function zelvo_sim exports: extern "C" void zelvo_sim_attach().
inline constexpr const char* kAttachFunction = "zelvo_sim_attach";

// One hook of the devices library, run by zelvo_sim_attach (defined in sim/devices/attach.cpp).
struct DeviceAttach {
  explicit DeviceAttach(void (*hook)());
};

}  // namespace zw::provider
