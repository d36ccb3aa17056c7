// The package's driver folder on Windows' driver search path "DevicePath", in all its cases.
#include "deployer_machine.h"

namespace installer_test {
namespace {

const std::string kFolder = "C:\\PROGRAM FILES\\ZELVO\\ZELVO AUDIO\\DRIVERPROJ";
const std::string kLowerFolder = "c:\\program files\\zelvo\\zelvo audio\\driverproj";
const std::string kInf = kSystemInfFolder;

struct DevicePathCase {
  const char* name;
  bool uninstall;
  std::optional<std::string> before;  // nullopt: no "DevicePath" value
  DWORD typeBefore;
  std::optional<std::string> after;
  DWORD typeAfter;
};

void PrintTo(const DevicePathCase& c, std::ostream* out) {
  *out << c.name;
}

const DevicePathCase kDevicePathCases[] = {
    {"AddInFront", false, kInf, REG_EXPAND_SZ, kFolder + ";" + kInf, REG_EXPAND_SZ},
    {"AddKeepsTheType", false, kInf, REG_SZ, kFolder + ";" + kInf, REG_SZ},
    {"AddWhenPresentChangesNothing", false, kInf + ";" + kFolder, REG_EXPAND_SZ, kInf + ";" + kFolder,
     REG_EXPAND_SZ},
    {"AddBesideOtherCase", false, kLowerFolder + ";" + kInf, REG_EXPAND_SZ,
     kFolder + ";" + kLowerFolder + ";" + kInf, REG_EXPAND_SZ},
    {"AddWithoutValueAddsNothing", false, std::nullopt, 0, std::nullopt, 0},
    {"RemoveFirst", true, kFolder + ";" + kInf, REG_EXPAND_SZ, kInf, REG_EXPAND_SZ},
    {"RemoveFromTheMiddleLeavesAnEmptyElement", true, kInf + ";" + kFolder + ";D:\\More", REG_EXPAND_SZ,
     kInf + ";;D:\\More", REG_EXPAND_SZ},
    {"RemoveLast", true, kInf + ";" + kFolder, REG_SZ, kInf, REG_EXPAND_SZ},
    {"RemoveTheOnlyElementLeavesAnEmptyList", true, kFolder, REG_EXPAND_SZ, "", REG_EXPAND_SZ},
    {"RemoveIgnoresOtherCase", true, kInf + ";" + kLowerFolder, REG_SZ, kInf + ";" + kLowerFolder, REG_SZ},
    {"RemoveWithoutValueChangesNothing", true, std::nullopt, 0, std::nullopt, 0},
};

class DevicePath : public DeployerMachine, public ::testing::WithParamInterface<DevicePathCase> {};

TEST_P(DevicePath, IsEditedAsTheDriverStepRequires) {
  const DevicePathCase& c = GetParam();
  if (c.before)
    writeValue(kCurrentVersionKey, "DevicePath", c.typeBefore, *c.before + '\0');
  else
    deleteValue(kCurrentVersionKey, "DevicePath");
  writeConfiguration(kDrvInst);
  runDeployer(c.uninstall ? "/U" : "");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char value[1024] = {};
  DWORD size = sizeof(value) - 1, type = 0;
  const bool present = RegQueryValueExA(key, "DevicePath", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                        &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  ASSERT_EQ(present, c.after.has_value());
  if (!present) return;
  EXPECT_EQ(std::string(value), *c.after);
  EXPECT_EQ(size, c.after->size() + 1) << "the terminator is written with the list";
  EXPECT_EQ(type, c.typeAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevicePath, ::testing::ValuesIn(kDevicePathCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
