// ks-test-host DRIVER-DLL COMMAND [ARGUMENTS]: asio-host's info or play command (32-bit) against the
// test KS device under wine, or `restart DRIVER BUFFER SWITCHES`: one set of buffers started,
// stopped and started again, SWITCHES buffer switches each time, writing a frame count into every
// sample. The one function wine 8.0 lacks that the driver calls is supplied here:
// SetupDiGetDeviceInterfaceAlias is a stub that ends the process there, so this host loads the
// driver library before the driver object is created and points the library's import of it at the
// stand-in below (docs/windows.md). Everything else is wine's.
//
// Exit status: asio-host's; 2 when the driver library cannot be loaded or has no such import.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "tools/asio-host/command.h"
#include "tools/host/asio_driver.h"
#include "tools/host/holders.h"
#include "tools/host/host_callbacks.h"

namespace {

// The interface's device instance ID and the reference string after its class GUID; false when
// the interface cannot be read.
bool describe(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& instance, std::string& reference,
              std::string& path) {
  std::vector<BYTE> buffer(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 2 * MAX_PATH);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = sizeof(*detail);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                        &device))
    return false;
  char id[MAX_DEVICE_ID_LEN + 1];
  if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof(id), nullptr)) return false;
  instance = id;
  path = detail->DevicePath;
  const std::size_t brace = path.rfind('}');
  reference = brace == std::string::npos ? std::string() : path.substr(brace + 1);
  return true;
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The documented behaviour: the interface of the same device with the same reference string in
// the alias class; ERROR_NO_SUCH_INTERFACE_DEVICE when there is none.
BOOL WINAPI interfaceAlias(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, const GUID* aliasClass,
                           PSP_DEVICE_INTERFACE_DATA alias) {
  if (data == nullptr || aliasClass == nullptr || alias == nullptr || alias->cbSize != sizeof(*alias)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string instance, reference, path;
  if (!describe(set, *data, instance, reference, path)) return FALSE;
  const HDEVINFO others = SetupDiGetClassDevsA(aliasClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  if (others == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  SP_DEVICE_INTERFACE_DATA other{};
  other.cbSize = sizeof(other);
  for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(others, nullptr, aliasClass, i, &other); ++i) {
    std::string otherInstance, otherReference, otherPath;
    if (!describe(others, other, otherInstance, otherReference, otherPath) ||
        !sameText(instance, otherInstance) || !sameText(reference, otherReference))
      continue;
    // wine 8.0's SetupDiOpenDeviceInterface is a stub as well, so the alias cannot join the
    // caller's set: its class and flags are returned, without a handle into the set.
    alias->InterfaceClassGuid = *aliasClass;
    alias->Flags = other.Flags;
    alias->Reserved = 0;
    found = TRUE;
  }
  (void)SetupDiDestroyDeviceInfoList(others);  // nothing of it is handed out
  if (!found) SetLastError(ERROR_NO_SUCH_INTERFACE_DEVICE);
  return found;
}

bool sameName(const char* a, const char* b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Points module's import of library!function at replacement; false when it has none.
bool redirectImport(HMODULE module, const char* library, const char* function, const void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (!sameName(reinterpret_cast<const char*>(base + entry->Name), library)) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection))
        return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      (void)VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      return true;
    }
  }
  return false;
}

int restartFailure(const std::string& what) {
  std::fprintf(stderr, "ks-test-host restart: %s\n", what.c_str());
  return zelvo::tools::exitFailure;
}

constexpr DWORD switchWaitMs = 30000;

// Bytes of a sample of the integer types the driver offers.
int sampleBytes(ASIOSampleType type) {
  if (type == ASIOSTInt16LSB) return 2;
  if (type == ASIOSTInt24LSB) return 3;
  if (type == ASIOSTInt32LSB) return 4;
  return 0;
}

int restart(const std::string& name, long bufferSize, unsigned switchesPerRun) {
  const zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return restartFailure("cannot initialise COM");
  zelvo::host::HostCallbacks host;
  std::optional<zelvo::host::AsioDriver> driver;
  if (FAILED(zelvo::host::AsioDriver::createByName(name, driver)))
    return restartFailure("cannot create " + name);
  if ((*driver)->init(nullptr) != ASIOTrue) return restartFailure("init failed");
  ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = ASIOFalse;
  if ((*driver)->getChannelInfo(&channel) != ASE_OK || sampleBytes(channel.type) == 0)
    return restartFailure("no integer output sample type");
  const int bytes = sampleBytes(channel.type);
  ASIOBufferInfo buffers[2] = {{ASIOFalse, 0, {nullptr, nullptr}}, {ASIOFalse, 1, {nullptr, nullptr}}};
  const HANDLE enough = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<unsigned> switches{0};
  std::uint32_t frame = 0;  // the value written into the next frame, on the driver's thread only
  host.onBufferSwitch = [&](LONG half) {
    for (long k = 0; k < bufferSize; ++k, ++frame)
      for (ASIOBufferInfo& buffer : buffers)
        std::memcpy(static_cast<std::uint8_t*>(buffer.buffers[half]) + k * bytes, &frame, bytes);
    if (switches.fetch_add(1) + 1 == switchesPerRun) (void)SetEvent(enough);
  };
  ASIOCallbacks callbacks = zelvo::host::HostCallbacks::callbacks();
  if ((*driver)->createBuffers(buffers, 2, bufferSize, &callbacks) != ASE_OK)
    return restartFailure("createBuffers failed");
  int status = 0;
  for (int run = 0; run < 2 && status == 0; ++run) {
    switches = 0;
    if ((*driver)->start() != ASE_OK) status = restartFailure("start failed");
    if (status == 0 && WaitForSingleObject(enough, switchWaitMs) != WAIT_OBJECT_0)
      status = restartFailure("the buffer switches stopped in run " + std::to_string(run + 1));
    if ((*driver)->stop() != ASE_OK && status == 0) status = restartFailure("stop failed");
  }
  (void)(*driver)->disposeBuffers();  // the driver is released either way
  (void)CloseHandle(enough);
  if (status == 0)
    std::printf("restart: 2 runs of %u buffer switches, %u frames written\n", switchesPerRun, frame);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: ks-test-host DRIVER-DLL info|play [ARGUMENTS] | restart DRIVER BUFFER SWITCHES\n");
    return zelvo::tools::exitUsage;
  }
  // Loaded first, by the path COM loads it from, so the driver object is created in this module.
  const HMODULE driver = LoadLibraryA(argv[1]);
  if (driver == nullptr) {
    std::fprintf(stderr, "ks-test-host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return zelvo::tools::exitFailure;
  }
  if (!redirectImport(driver, "setupapi.dll", "SetupDiGetDeviceInterfaceAlias",
                      reinterpret_cast<const void*>(&interfaceAlias))) {
    std::fprintf(stderr, "ks-test-host: %s imports no SetupDiGetDeviceInterfaceAlias\n", argv[1]);
    return zelvo::tools::exitFailure;
  }
  const std::vector<std::string_view> arguments(argv + 3, argv + argc);
  const std::string_view command = argv[2];
  if (command == "info") return zelvo::tools::infoCommand(arguments);
  if (command == "play") return zelvo::tools::playCommand(arguments);
  if (command == "restart" && arguments.size() == 3)
    return restart(std::string(arguments[0]), std::atol(std::string(arguments[1]).c_str()),
                   static_cast<unsigned>(std::atol(std::string(arguments[2]).c_str())));
  std::fprintf(stderr, "ks-test-host: unknown command %s\n", argv[2]);
  return zelvo::tools::exitUsage;
}
