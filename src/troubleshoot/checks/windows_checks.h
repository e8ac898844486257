// The fifteen checks of the connection troubleshooter, in the order the run
// keeps, over one platform.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "troubleshoot/diag_types.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::checks {

// What the checks read of the connection besides the platform's answers: the
// live proxy service by default, fixed values in tests.
struct ConnectionFacts {
  std::function<bool()> connected;             // the state machine is connected
  std::function<bool()> tunEnabledBySettings;  // TUN mode is on in the node settings
  static ConnectionFacts live();
};

// W1, W2, W3, W15, W4, W5, W6, W13, W14, W7, W8, W9, W10, W11, W12. The run
// functions and every fix they offer keep the platform alive.
std::vector<WindowsCheck> windowsChecks(std::shared_ptr<WindowsDiagPlatform> platform,
                                        ConnectionFacts facts = ConnectionFacts::live());

}  // namespace zvk::troubleshoot::checks
