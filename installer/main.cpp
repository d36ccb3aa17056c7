// Deployer: installs (or, with "/U" on its command line, removes) the driver package.
#include "installer/deployer_app.h"

namespace {
// Static storage: the application object holds the driver lists (a few megabytes).
installer::CDeployerApp theApp;
}  // namespace

int main() {
  (void)theApp.InitInstance();  // one pass, always FALSE: the program ends after it
  return static_cast<int>(theApp.status());
}
