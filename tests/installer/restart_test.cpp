// The restart question at the end of an installation and the restart it starts.
#include "deployer_machine.h"

namespace installer_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char kQuestionLine[] =
    "System restart required\t"
    "If you want to complete the installation of this software package, you have to restart the system!\\n"
    "Please click button \"Yes\" to restart the system right now.\\n"
    "If you want to restart the system later yourself, please click button \"No\".\\n\\n"
    "(If you click button \"Yes\", system will be restarted in 60 seconds.)\t"
    "0x00001024";  // MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL
const char kRestartLine[] = "System will be restarted in 60 seconds!\t60\tno-force\trestart\t0x00000000";

struct RestartCase {
  const char* name;
  const char* answer;
  const char* privilege;
  const char* arguments;
  bool asked;
  bool restarted;
};

void PrintTo(const RestartCase& c, std::ostream* out) {
  *out << c.name;
}

const RestartCase kRestartCases[] = {
    {"Yes", "IDYES", "granted", "", true, true},
    {"No", "IDNO", "granted", "", true, false},
    {"BoxNotShownIsNoAgreement", "none", "granted", "", true, false},
    {"YesWithoutPrivilege", "IDYES", "denied", "", true, false},
    {"NotAskedWhenUninstalling", "IDYES", "granted", "/U", false, false},
};

class Restart : public DeployerMachine, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, AsksAndRestartsOnlyOnYes) {
  const RestartCase& c = GetParam();
  setProfile("machine", "message_box_answer", c.answer);
  setProfile("machine", "shutdown_privilege", c.privilege);
  writeConfiguration(kRestart);
  runDeployer(c.arguments);
  if (c.asked)
    EXPECT_THAT(log("messagebox"), ElementsAre(kQuestionLine));
  else
    EXPECT_THAT(log("messagebox"), IsEmpty());
  if (c.restarted)
    EXPECT_THAT(log("shutdown"), ElementsAre(kRestartLine));
  else
    EXPECT_THAT(log("shutdown"), IsEmpty());
  EXPECT_EQ(readDword(kNativeKey, "CoInstallStatus"), 80u) << "the marker follows whatever the answer";
}

INSTANTIATE_TEST_SUITE_P(Cases, Restart, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer_test
