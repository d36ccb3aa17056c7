// The kernel-streaming audio filters of the machine as devices: listed as KSCATEGORY_AUDIO
// interfaces (with their KSCATEGORY_RENDER aliases and friendly names), opened by their device
// paths, answering the pin property requests from the profile and creating render pins. Once the
// package device is unplugged its interfaces are no longer listed, its paths no longer open, and
// the handles opened before fail every request with ERROR_DEVICE_NOT_CONNECTED.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/devices/ks_instances.h"
#include "sim/devices/ks_pending.h"
#include "sim/devices/ks_pin.h"
#include "sim/devices/ks_profile.h"
#include "zwsim/device_interface_keys.h"
#include "zwsim/device_interfaces.h"
#include "zwsim/devices.h"
#include "zwsim/ks_devices.h"
#include "zwsim/provider.h"

namespace zw::sim::ks {
namespace {

// The filters read from the profile when the devices attach; fixed for the life of the process.
std::vector<KsFilterConfig>& filters() {
  static std::vector<KsFilterConfig> list;
  return list;
}

bool samePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const KsFilterConfig* findFilter(std::string_view path) {
  for (const KsFilterConfig& config : filters())
    if (samePath(config.devicePath, path) ||
        (!config.renderAlias.empty() && samePath(config.renderAlias, path)))
      return &config;
  return nullptr;
}

// Data ranges follow the KSMULTIPLE_ITEM head, each starting on an 8-byte boundary.
constexpr std::size_t alignedRangeSize = (sizeof(KSDATARANGE_AUDIO) + 7) & ~std::size_t{7};

class KsFilterFile : public zw::devices::DeviceFile, public zw::devices::PinFactory {
 public:
  KsFilterFile(const KsFilterConfig& config, std::shared_ptr<FilterPinCounts> counts)
      : config_(config), counts_(std::move(counts)) {}

  std::shared_ptr<zw::devices::DeviceFile> createPin(std::span<const BYTE> connect, ACCESS_MASK access,
                                                     DWORD& error) override {
    return createKsPin(config_, counts_, connect, error);
  }

  DWORD ioctl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
              DWORD& bytesReturned) override {
    const DWORD error = property(code, input, output, bytesReturned);
    if (!config_.pendingRequests) return error;
    const DWORD answer = completeAfterReturn(error, bytesReturned);
    if (answer == ERROR_IO_PENDING) bytesReturned = 0;
    return answer;
  }

 private:
  DWORD property(DWORD code, std::span<const BYTE> input, std::span<BYTE> output, DWORD& bytesReturned) {
    bytesReturned = 0;
    if (!filterPresent(config_)) return ERROR_DEVICE_NOT_CONNECTED;
    if (code != IOCTL_KS_PROPERTY) return ERROR_INVALID_FUNCTION;
    KSP_PIN request{};
    if (input.size() < sizeof(KSPROPERTY)) return ERROR_INVALID_PARAMETER;
    std::memcpy(&request, input.data(), std::min(input.size(), sizeof(request)));
    if ((request.Property.Flags & KSPROPERTY_TYPE_GET) == 0) return ERROR_INVALID_FUNCTION;
    if (request.Property.Set == KSPROPSETID_Topology && request.Property.Id == KSPROPERTY_TOPOLOGY_NODES)
      return nodes(output, bytesReturned);
    if (!(request.Property.Set == KSPROPSETID_Pin)) return ERROR_SET_NOT_FOUND;
    if (config_.fault == KsFault::pins) return ERROR_GEN_FAILURE;
    if (request.Property.Id == KSPROPERTY_PIN_CTYPES)
      return answer(static_cast<ULONG>(config_.pins.size()), output, bytesReturned);
    // The other pin properties name a pin factory.
    if (input.size() < sizeof(KSP_PIN)) return ERROR_INVALID_PARAMETER;
    if (request.PinId >= config_.pins.size()) return ERROR_NOT_FOUND;
    const KsPinConfig& pin = config_.pins[request.PinId];
    switch (request.Property.Id) {
      case KSPROPERTY_PIN_CINSTANCES:
        return answer(KSPIN_CINSTANCES{pin.possibleInstances, (*counts_)[request.PinId].load()}, output,
                      bytesReturned);
      case KSPROPERTY_PIN_DATAFLOW:
        return answer(pin.dataFlow, output, bytesReturned);
      case KSPROPERTY_PIN_COMMUNICATION:
        return answer(pin.communication, output, bytesReturned);
      case KSPROPERTY_PIN_DATARANGES:
        if (config_.fault == KsFault::shortRanges) return shortRanges(pin, output, bytesReturned);
        return dataRanges(pin, output, bytesReturned);
      default:
        return ERROR_NOT_FOUND;
    }
  }

  template <typename Value>
  static DWORD answer(const Value& value, std::span<BYTE> output, DWORD& bytesReturned) {
    if (output.size() < sizeof(value)) {
      bytesReturned = sizeof(value);
      return output.empty() ? ERROR_MORE_DATA : ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(output.data(), &value, sizeof(value));
    bytesReturned = sizeof(value);
    return ERROR_SUCCESS;
  }

  // The filter's one node: the converter that feeds the USB stream.
  static DWORD nodes(std::span<BYTE> output, DWORD& bytesReturned) {
    struct {
      KSMULTIPLE_ITEM head;
      GUID types[1];
    } answerRecord{{sizeof(answerRecord), 1}, {KSNODETYPE_DAC}};
    return answer(answerRecord, output, bytesReturned);
  }

  // KSMULTIPLE_ITEM and the ranges. An empty buffer learns the size needed (ERROR_MORE_DATA), one
  // of a ULONG the size alone, as the class drivers answer.
  static DWORD dataRanges(const KsPinConfig& pin, std::span<BYTE> output, DWORD& bytesReturned) {
    const KSMULTIPLE_ITEM head{
        static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + pin.ranges.size() * alignedRangeSize),
        static_cast<ULONG>(pin.ranges.size())};
    if (output.empty()) {
      bytesReturned = head.Size;
      return ERROR_MORE_DATA;
    }
    if (output.size() == sizeof(ULONG)) return answer(head.Size, output, bytesReturned);
    if (output.size() < head.Size) return ERROR_INSUFFICIENT_BUFFER;
    std::memset(output.data(), 0, head.Size);
    std::memcpy(output.data(), &head, sizeof(head));
    for (std::size_t i = 0; i < pin.ranges.size(); ++i)
      std::memcpy(output.data() + sizeof(head) + i * alignedRangeSize, &pin.ranges[i],
                  sizeof(KSDATARANGE_AUDIO));
    bytesReturned = head.Size;
    return ERROR_SUCCESS;
  }

  // The malformed answer: a KSMULTIPLE_ITEM alone, counting the ranges, whose Size (4) is below the
  // 8 bytes of its own header.
  static DWORD shortRanges(const KsPinConfig& pin, std::span<BYTE> output, DWORD& bytesReturned) {
    const KSMULTIPLE_ITEM head{sizeof(ULONG), static_cast<ULONG>(pin.ranges.size())};
    if (output.empty()) {
      bytesReturned = sizeof(head);
      return ERROR_MORE_DATA;
    }
    return answer(head, output, bytesReturned);
  }

  const KsFilterConfig& config_;
  const std::shared_ptr<FilterPinCounts> counts_;  // shared with the pins, which may outlive the handle
};

std::shared_ptr<zw::devices::DeviceFile> openFilter(std::string_view path, DWORD desiredAccess,
                                                    DWORD flagsAndAttributes, DWORD& error) {
  const KsFilterConfig* config = findFilter(path);
  if (config == nullptr || !filterPresent(*config)) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (config->fault == KsFault::open) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::make_shared<KsFilterFile>(*config, std::make_shared<FilterPinCounts>(config->pins.size()));
}

// The interface key of the audio interface keeps the friendly name, as the class installer stores it.
void storeFriendlyName(const KsFilterConfig& config) {
  if (config.friendlyName.empty()) return;
  const std::string path = zw::device_interfaces::interfaceKeyPath(KSCATEGORY_AUDIO, config.devicePath);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;  // the filter then reads as one without a friendly name
  (void)RegSetValueExA(key, "FriendlyName", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(config.friendlyName.c_str()),
                       static_cast<DWORD>(config.friendlyName.size() + 1));  // as above
  (void)RegCloseKey(key);
}

void attachKsFilters() {
  filters() = ksFiltersFromProfile();
  for (const KsFilterConfig& config : filters()) {
    const zw::device_interfaces::PresenceTest present =
        config.packageDevice ? &packageDevicePresent : nullptr;
    zw::device_interfaces::registerDeviceInterface(KSCATEGORY_AUDIO, config.devicePath, present);
    if (!config.renderAlias.empty())
      zw::device_interfaces::registerDeviceInterface(KSCATEGORY_RENDER, config.renderAlias, present);
    storeFriendlyName(config);
  }
  zw::devices::registerOpener("\\\\?\\usb#", &openFilter);
}

const zw::provider::DeviceAttach ksAttach{&attachKsFilters};

}  // namespace
}  // namespace zw::sim::ks
