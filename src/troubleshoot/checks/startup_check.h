// W15: what the last failed start of the core says, and the fix for it.
#pragma once

#include <optional>

#include "troubleshoot/platform/windows_diag_platform.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot::checks {

struct StartupFacts {
  bool afterReconnect = false;
  bool connected = false;
  bool tunEnabledBySettings = false;
};

DiagResult judgeStartup(const std::optional<WindowsStartupResult>& startup, const StartupFacts& facts,
                        const FixMaker& fixes);

}  // namespace zvk::troubleshoot::checks
