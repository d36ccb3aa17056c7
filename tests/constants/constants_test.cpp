// Every GUID, interface ID, property key and KS code the package's programs and drivers use,
// compared with Microsoft's documented value written out here. Linked as the drivers are, so on
// Windows each name resolves to whatever definition the drivers' link would pick (a toolchain
// library's value included); on the rig it checks the layer's own declarations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/wasapi/endpoint_keys.h"
#include "platform/win32.h"

namespace {

std::string guidText(const GUID& guid) {
  char text[39];
  std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

struct DocumentedGuid {
  const char* name;
  const GUID* value;  // the definition this program was linked with
  const char* documented;
};

const DocumentedGuid documentedGuids[] = {
    // COM.
    {"GUID_NULL", &GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {"IID_IUnknown", &IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {"IID_IClassFactory", &IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
    {"IID_IDispatch", &IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
    // Core Audio and the property store.
    {"CLSID_MMDeviceEnumerator", &CLSID_MMDeviceEnumerator, "{BCDE0395-E52F-467C-8E3D-C4579291692E}"},
    {"IID_IMMDeviceEnumerator", &IID_IMMDeviceEnumerator, "{A95664D2-9614-4F35-A746-DE8DB63617E6}"},
    {"__uuidof(IMMDeviceEnumerator)", &__uuidof(IMMDeviceEnumerator),
     "{A95664D2-9614-4F35-A746-DE8DB63617E6}"},
    {"IID_IMMDeviceCollection", &IID_IMMDeviceCollection, "{0BD7A1BE-7A1A-44DB-8397-CC5392387B5E}"},
    {"__uuidof(IMMDeviceCollection)", &__uuidof(IMMDeviceCollection),
     "{0BD7A1BE-7A1A-44DB-8397-CC5392387B5E}"},
    {"IID_IMMDevice", &IID_IMMDevice, "{D666063F-1587-4E43-81F1-B948E807363F}"},
    {"__uuidof(IMMDevice)", &__uuidof(IMMDevice), "{D666063F-1587-4E43-81F1-B948E807363F}"},
    {"IID_IAudioClient", &IID_IAudioClient, "{1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}"},
    {"__uuidof(IAudioClient)", &__uuidof(IAudioClient), "{1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}"},
    {"IID_IAudioRenderClient", &IID_IAudioRenderClient, "{F294ACFC-3146-4483-A7BF-ADDCA7C260E2}"},
    {"__uuidof(IAudioRenderClient)", &__uuidof(IAudioRenderClient), "{F294ACFC-3146-4483-A7BF-ADDCA7C260E2}"},
    {"IID_IPropertyStore", &IID_IPropertyStore, "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"},
    {"__uuidof(IPropertyStore)", &__uuidof(IPropertyStore), "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"},
    // Kernel streaming: device interface classes, property sets, interface and medium sets.
    {"KSCATEGORY_AUDIO", &KSCATEGORY_AUDIO, "{6994AD04-93EF-11D0-A3CC-00A0C9223196}"},
    {"KSCATEGORY_RENDER", &KSCATEGORY_RENDER, "{65E8773E-8F56-11D0-A3B9-00A0C9223196}"},
    {"KSPROPSETID_Pin", &KSPROPSETID_Pin, "{8C134960-51AD-11CF-878A-94F801C10000}"},
    {"KSPROPSETID_Connection", &KSPROPSETID_Connection, "{1D58C920-AC9B-11CF-A5D6-28DB04C10000}"},
    {"KSPROPSETID_Topology", &KSPROPSETID_Topology, "{720D4AC0-7533-11D0-A5D6-28DB04C10000}"},
    {"KSINTERFACESETID_Standard", &KSINTERFACESETID_Standard, "{1A8766A0-62CE-11CF-A5D6-28DB04C10000}"},
    {"KSMEDIUMSETID_Standard", &KSMEDIUMSETID_Standard, "{4747B320-62CE-11CF-A5D6-28DB04C10000}"},
    // Data formats.
    {"KSDATAFORMAT_TYPE_AUDIO", &KSDATAFORMAT_TYPE_AUDIO, "{73647561-0000-0010-8000-00AA00389B71}"},
    {"KSDATAFORMAT_SPECIFIER_WAVEFORMATEX", &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX,
     "{05589F81-C356-11CE-BF01-00AA0055595A}"},
    {"KSDATAFORMAT_SUBTYPE_PCM", &KSDATAFORMAT_SUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
    {"KSDATAFORMAT_SUBTYPE_IEEE_FLOAT", &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT,
     "{00000003-0000-0010-8000-00AA00389B71}"},
};

TEST(Constants, GuidsHaveTheirDocumentedValues) {
  for (const DocumentedGuid& entry : documentedGuids)
    EXPECT_EQ(guidText(*entry.value), entry.documented) << entry.name;
}

// The vendor interface is found through the class the system's HID library reports.
TEST(Constants, HidInterfaceClassIsTheDocumentedOne) {
  GUID hidClass{};
  HidD_GetHidGuid(&hidClass);
  EXPECT_EQ(guidText(hidClass), "{4D1E55B2-F16F-11CF-88CB-001111000030}");
}

// The endpoint property that holds its device's instance path has no published name; the value is
// the one the system's audio endpoints carry.
TEST(Constants, DeviceInstancePathKeyIsTheEndpointsProperty) {
  EXPECT_EQ(guidText(deviceInstancePathKey.fmtid), "{B3F8FA53-0004-438E-9003-51A46E139BFC}");
  EXPECT_EQ(deviceInstancePathKey.pid, 2u);
}

struct DocumentedCode {
  const char* name;
  unsigned long value;
  unsigned long documented;
};

// The control codes are CTL_CODE(FILE_DEVICE_KS = 0x2F, function, METHOD_NEITHER, access).
const DocumentedCode documentedCodes[] = {
    {"IOCTL_KS_PROPERTY", IOCTL_KS_PROPERTY, 0x002F0003},          // function 0, FILE_ANY_ACCESS
    {"IOCTL_KS_WRITE_STREAM", IOCTL_KS_WRITE_STREAM, 0x002F8013},  // function 4, FILE_WRITE_ACCESS
    {"IOCTL_KS_RESET_STATE", IOCTL_KS_RESET_STATE, 0x002F001B},    // function 6, FILE_ANY_ACCESS
    {"KSPROPERTY_TYPE_GET", KSPROPERTY_TYPE_GET, 0x00000001},
    {"KSPROPERTY_TYPE_SET", KSPROPERTY_TYPE_SET, 0x00000002},
    {"KSPROPERTY_PIN_CTYPES", KSPROPERTY_PIN_CTYPES, 1},
    {"KSPROPERTY_PIN_DATAFLOW", KSPROPERTY_PIN_DATAFLOW, 2},
    {"KSPROPERTY_PIN_DATARANGES", KSPROPERTY_PIN_DATARANGES, 3},
    {"KSPROPERTY_PIN_COMMUNICATION", KSPROPERTY_PIN_COMMUNICATION, 7},
    {"KSPROPERTY_TOPOLOGY_NODES", KSPROPERTY_TOPOLOGY_NODES, 1},
    {"KSPROPERTY_CONNECTION_STATE", KSPROPERTY_CONNECTION_STATE, 0},
    {"KSPIN_DATAFLOW_IN", KSPIN_DATAFLOW_IN, 1},
    {"KSPIN_COMMUNICATION_SINK", KSPIN_COMMUNICATION_SINK, 1},
    {"KSPIN_COMMUNICATION_BOTH", KSPIN_COMMUNICATION_BOTH, 3},
    {"KSSTATE_STOP", KSSTATE_STOP, 0},
    {"KSSTATE_ACQUIRE", KSSTATE_ACQUIRE, 1},
    {"KSSTATE_PAUSE", KSSTATE_PAUSE, 2},
    {"KSSTATE_RUN", KSSTATE_RUN, 3},
    {"KSRESET_BEGIN", KSRESET_BEGIN, 0},
    {"KSRESET_END", KSRESET_END, 1},
};

TEST(Constants, KsCodesHaveTheirDocumentedValues) {
  for (const DocumentedCode& entry : documentedCodes) EXPECT_EQ(entry.value, entry.documented) << entry.name;
}

}  // namespace
