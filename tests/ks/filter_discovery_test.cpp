// Finding the device's kernel-streaming render filter: which filter creation accepts, and the
// driver name it takes from it.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"
#include "zwsim/machine.h"

namespace zelvo::test {
namespace {

struct DiscoveryCase {
  const char* name;
  std::vector<ProfileKey> profile;
  HRESULT creation;
  const char* driverName;  // when creation succeeds
};

const std::string deviceVid = std::to_string(ZELVO_USB_VID);
const std::string devicePid = std::to_string(ZELVO_USB_PID1);

std::vector<DiscoveryCase> discoveryCases() {
  return {
      {"default_device", {}, S_OK, "Zelvo Audio USB DAC"},
      {"second_product_id", {{"device", "pid", std::to_string(ZELVO_USB_PID2)}}, S_OK, "Zelvo Audio USB DAC"},
      {"no_device", {{"device", "present", "no"}}, E_FAIL, nullptr},
      {"no_ks_filter", {{"device.ks", "present", "no"}}, E_FAIL, nullptr},
      {"filter_without_render_alias", {{"device.ks", "render_alias", "no"}}, E_FAIL, nullptr},
      {"ranges_size_below_header", {{"device.ks", "fault", "short_ranges"}}, E_FAIL, nullptr},
      {"filter_that_cannot_open", {{"device.ks", "fault", "open"}}, E_FAIL, nullptr},
      {"pins_that_cannot_be_listed", {{"device.ks", "fault", "pins"}}, E_FAIL, nullptr},
      {"empty_friendly_name", {{"device.ks", "friendly_name", ""}}, S_OK, "Zelvo Audio"},
      {"render_pin_without_pcm_depths",
       {{"device.ks", "pins", "in sink: float 2 32 32000-384000"}},
       E_FAIL,
       nullptr},
      {"only_capture_pins", {{"device.ks", "pins", "out sink: pcm 2 16-32 32000-384000"}}, E_FAIL, nullptr},
      {"render_pin_of_communication_none",
       {{"device.ks", "pins", "in none: pcm 2 16-32 32000-384000"}},
       E_FAIL,
       nullptr},
      {"wildcard_range_counts_for_the_probe",
       {{"device.ks", "pins", "in both: any 2 24 44100"}},
       S_OK,
       "Zelvo Audio USB DAC"},
      {"filter_of_another_device_only",
       {{"device.ks", "present", "no"}, {"ks.0", "friendly_name", "Other DAC"}},
       E_FAIL,
       nullptr},
      {"filter_of_another_device_first",
       {{"ks.0", "friendly_name", "Other DAC"}},
       S_OK,
       "Zelvo Audio USB DAC"},
      // Two filters of the device: the first in enumeration order with a usable render pin is taken.
      {"first_of_two_matching_filters",
       {{"ks.0", "vid", deviceVid}, {"ks.0", "pid", devicePid}, {"ks.0", "friendly_name", "First DAC"}},
       S_OK,
       "First DAC"},
      {"matching_filter_without_usable_pins_passed_over",
       {{"ks.0", "vid", deviceVid},
        {"ks.0", "pid", devicePid},
        {"ks.0", "friendly_name", "First DAC"},
        {"ks.0", "pins", "in sink: float 2 32 48000"}},
       S_OK,
       "Zelvo Audio USB DAC"},
  };
}

void PrintTo(const DiscoveryCase& c, std::ostream* out) {
  *out << c.name;
}

class FilterDiscoveryTest : public DriverTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(FilterDiscoveryTest, AcceptsTheDevicesFilter) {
  setProfile(GetParam().profile);
  HRESULT result = S_OK;
  std::optional<host::AsioDriver> driver = createDriver(&result);
  ASSERT_EQ(result, GetParam().creation);
  if (GetParam().creation != S_OK) return;
  ASSERT_TRUE(driver);
  char name[32] = {};
  (*driver)->getDriverName(name);
  EXPECT_STREQ(name, GetParam().driverName);
  EXPECT_EQ((*driver)->init(nullptr), ASIOTrue);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterDiscoveryTest, ::testing::ValuesIn(discoveryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using UnpluggedDeviceTest = DriverTest;

// Once the device is unplugged (the machine's unplug marker, as the unplug fault leaves it), its
// filter is gone: an object found before cannot open it in init, and a new one is not created.
TEST_F(UnpluggedDeviceTest, LeavesNoFilterToOpenOrFind) {
  HRESULT result = E_FAIL;
  std::optional<host::AsioDriver> foundBefore = createDriver(&result);
  ASSERT_EQ(result, S_OK);
  const std::filesystem::path devices = zw::machine::root() / "devices";
  std::filesystem::create_directories(devices);
  std::ofstream(devices / "endpoint.unplugged").put('\n');
  EXPECT_EQ((*foundBefore)->init(nullptr), ASIOFalse);
  std::optional<host::AsioDriver> created = createDriver(&result);
  EXPECT_EQ(result, E_FAIL);
}

}  // namespace
}  // namespace zelvo::test
