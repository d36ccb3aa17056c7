// Finding the device's render endpoint by the USB IDs in its instance path, and what the probed
// formats make of the driver.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace zelvo::test {
namespace {

struct DiscoveryCase {
  const char* name;
  std::vector<ProfileKey> profile;
  HRESULT creation;
  ASIOSampleType outputType;  // of output 0 after init, when creation succeeds
};

std::string devicePath(const char* tail) {
  return usbInstancePath(ZELVO_USB_VID, ZELVO_USB_PID1, tail);
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A path whose vendor or product ID ends after three characters, at the end of the path.
std::string idCutShort(bool vendor) {
  char path[MAX_PATH];
  if (vendor)
    std::snprintf(path, sizeof(path), "{1}.USB\\PID_%04X&MI_01&VID_%03X", ZELVO_USB_PID1, ZELVO_USB_VID >> 4);
  else
    std::snprintf(path, sizeof(path), "{1}.USB\\VID_%04X&MI_01&PID_%03X", ZELVO_USB_VID, ZELVO_USB_PID1 >> 4);
  return path;
}

std::vector<DiscoveryCase> discoveryCases() {
  return {
      {"default_device", {}, S_OK, ASIOSTInt32LSB},
      {"second_product_id",
       {{"device.endpoint", "instance_path",
         usbInstancePath(ZELVO_USB_VID, ZELVO_USB_PID2, "&MI_01\\7&1&0&1")}},
       S_OK,
       ASIOSTInt32LSB},
      {"lower_case_path",
       {{"device.endpoint", "instance_path", lowerCase(devicePath("&MI_01\\7&1&0&1"))}},
       S_OK,
       ASIOSTInt32LSB},
      {"path_without_interface",
       {{"device.endpoint", "instance_path", devicePath("\\5&1F2E&0&2")}},
       E_FAIL,
       0},
      {"vendor_id_cut_short", {{"device.endpoint", "instance_path", idCutShort(true)}}, E_FAIL, 0},
      {"product_id_cut_short", {{"device.endpoint", "instance_path", idCutShort(false)}}, E_FAIL, 0},
      {"other_usb_ids_only",
       {{"device", "present", "no"},
        {"endpoint.0", "instance_path", usbInstancePath(0xFFF0, 0x0B01, "&MI_01\\7&1&0&1")}},
       E_FAIL,
       0},
      {"path_as_blob", {{"device.endpoint", "instance_path_type", "blob"}}, S_OK, ASIOSTInt32LSB},
      {"path_of_other_type", {{"device.endpoint", "instance_path_type", "number"}}, E_FAIL, 0},
      {"path_missing", {{"device.endpoint", "instance_path_type", "missing"}}, E_FAIL, 0},
      // Two matching endpoints: the first in enumeration order is the one kept and probed.
      {"first_of_two_matching_endpoints",
       {{"endpoint.0", "instance_path", devicePath("&MI_01\\7&9&0&1")},
        {"endpoint.0", "before_device", "yes"},
        {"endpoint.0", "formats", "16"}},
       S_OK,
       ASIOSTInt16LSB},
      {"depths_16_and_24", {{"device.endpoint", "formats", "16 24"}}, S_OK, ASIOSTInt24LSB},
      // 24 bits only in a 32-bit container, and only at one rate, makes 24-bit samples 4 bytes wide.
      {"24_in_32_at_one_rate",
       {{"device.endpoint", "formats", "16"}, {"device.endpoint", "formats.96000", "16 24in32"}},
       S_OK,
       ASIOSTInt32LSB},
      {"capture_endpoint_present", {{"device.endpoint", "capture", "yes"}}, S_OK, ASIOSTInt32LSB},
  };
}

class DiscoveryTest : public DriverTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, CreationAndSampleTypeFollowTheEndpoint) {
  const DiscoveryCase& test = GetParam();
  setProfile(test.profile);
  HRESULT result = S_OK;
  std::optional<host::AsioDriver> driver = createDriver(&result);
  ASSERT_EQ(result, test.creation);
  if (FAILED(test.creation)) return;
  ASSERT_TRUE(driver);
  ASSERT_EQ((*driver)->init(nullptr), ASIOTrue);
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ((*driver)->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 0) << "the driver is output-only, whatever capture endpoints exist";
  EXPECT_EQ(outputs, 2);
  ASIOChannelInfo info{};
  info.channel = 0;
  info.isInput = ASIOFalse;
  ASSERT_EQ((*driver)->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, test.outputType);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryTest, ::testing::ValuesIn(discoveryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The rates a record is supported at are those the endpoint takes at the chosen depth.
TEST_F(DriverTest, RatesFollowTheEndpointAtTheChosenDepth) {
  setProfile("device.endpoint", "rates", "44100 48000 96000");
  setProfile("device.endpoint", "formats", "16 24");
  setProfile("device.endpoint", "formats.96000", "16");  // 24 bits, the chosen depth, not at 96000
  auto driver = createInitialisedDriver();
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->canSampleRate(44100.0), ASE_OK);
  EXPECT_EQ((*driver)->canSampleRate(48000.0), ASE_OK);
  EXPECT_EQ((*driver)->canSampleRate(96000.0), ASE_NotPresent);
  EXPECT_EQ((*driver)->canSampleRate(32000.0), ASE_NotPresent);
  ASIOSampleRate rate = 0;
  EXPECT_EQ((*driver)->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100.0) << "the stored default rate is usable";
}

}  // namespace
}  // namespace zelvo::test
