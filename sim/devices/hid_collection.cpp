// The HID interfaces of the machine as devices: listed as interfaces of the HID class, opened by
// their device paths, answering the HID class requests (attributes, preparsed data) and taking
// output reports, which the firmware records.
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/devices/hid_firmware.h"
#include "sim/devices/hid_profile.h"
#include "zwsim/device_interfaces.h"
#include "zwsim/devices.h"
#include "zwsim/hid_collection.h"
#include "zwsim/provider.h"

namespace zw::sim::hid {
namespace {

// The interfaces read from the profile when the devices attach; fixed for the life of the process.
std::vector<HidInterfaceConfig>& interfaces() {
  static std::vector<HidInterfaceConfig> list;
  return list;
}

const HidInterfaceConfig* findInterface(std::string_view path) {
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  for (const HidInterfaceConfig& config : interfaces())
    if (same(config.devicePath, path)) return &config;
  return nullptr;
}

class HidCollectionFile : public zw::devices::DeviceFile {
 public:
  explicit HidCollectionFile(const HidInterfaceConfig& config) : config_(config) {}

  DWORD write(std::span<const BYTE> data, DWORD& bytesWritten) override {
    bytesWritten = 0;
    // A device that stopped answering its control interface: the opens work, no report arrives.
    if (config_.fault == HidFault::write) return ERROR_DEVICE_NOT_CONNECTED;
    // The class driver takes only whole output reports: exactly the output report length.
    if (config_.outputReportLength == 0 || data.size() != config_.outputReportLength) {
      refuseReport(config_.name, data.size());
      return ERROR_INVALID_PARAMETER;
    }
    receiveReport(config_.name, config_.packageDevice, data);
    bytesWritten = static_cast<DWORD>(data.size());
    return ERROR_SUCCESS;
  }

  DWORD ioctl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
              DWORD& bytesReturned) override {
    bytesReturned = 0;
    switch (code) {
      case IOCTL_HID_GET_COLLECTION_INFORMATION:
        return answer(collectionInformation(), output, bytesReturned);
      case IOCTL_HID_GET_COLLECTION_DESCRIPTOR:
        if (config_.fault == HidFault::preparsedData) return ERROR_GEN_FAILURE;
        return answer(preparsedData(), output, bytesReturned);
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }

 private:
  template <typename Record>
  DWORD answer(const Record& record, std::span<BYTE> output, DWORD& bytesReturned) {
    if (config_.fault == HidFault::attributes) return ERROR_GEN_FAILURE;
    if (output.size() < sizeof(record)) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(output.data(), &record, sizeof(record));
    bytesReturned = sizeof(record);
    return ERROR_SUCCESS;
  }

  HID_COLLECTION_INFORMATION collectionInformation() const {
    HID_COLLECTION_INFORMATION info{};
    info.DescriptorSize = sizeof(zw::hid::SimHidPreparsedData);
    info.VendorID = config_.vendorId;
    info.ProductID = config_.productId;
    info.VersionNumber = config_.versionNumber;
    return info;
  }

  zw::hid::SimHidPreparsedData preparsedData() const {
    zw::hid::SimHidPreparsedData data{};
    std::memcpy(data.signature, zw::hid::kPreparsedSignature, sizeof(data.signature));
    if (config_.fault == HidFault::caps) data.signature[0] = '?';  // HidP_GetCaps refuses it
    data.caps.Usage = config_.usage;
    data.caps.UsagePage = config_.usagePage;
    data.caps.InputReportByteLength = config_.inputReportLength;
    data.caps.OutputReportByteLength = config_.outputReportLength;
    data.caps.NumberLinkCollectionNodes = 1;
    data.caps.NumberInputValueCaps = config_.inputReportLength > 1 ? 1 : 0;
    data.caps.NumberOutputValueCaps = config_.outputReportLength > 1 ? 1 : 0;
    return data;
  }

  const HidInterfaceConfig& config_;
};

std::shared_ptr<zw::devices::DeviceFile> openCollection(std::string_view path, DWORD desiredAccess,
                                                        DWORD flagsAndAttributes, DWORD& error) {
  const HidInterfaceConfig* config = findInterface(path);
  if (config == nullptr) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  if (config->fault == HidFault::open || (config->fault == HidFault::overlappedOpen && overlapped)) {
    error = ERROR_ACCESS_DENIED;  // as for a collection another program holds exclusively
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::make_shared<HidCollectionFile>(*config);
}

void attachHidInterfaces() {
  interfaces() = hidInterfacesFromProfile();
  for (const HidInterfaceConfig& config : interfaces())
    zw::device_interfaces::registerDeviceInterface(GUID_DEVINTERFACE_HID, config.devicePath);
  zw::devices::registerOpener("\\\\?\\hid#", &openCollection);
}

const zw::provider::DeviceAttach hidAttach{&attachHidInterfaces};

}  // namespace
}  // namespace zw::sim::hid
