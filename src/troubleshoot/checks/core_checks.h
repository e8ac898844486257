// The checks that talk to the proxy core: its local ports (W6), its
// controller (W13), its node selection (W14) and the running connection's
// reach to the outside (W12).
#pragma once

#include <optional>

#include "troubleshoot/platform/windows_diag_platform.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot::checks {

// W6. Before asking the platform: the skipped result when W15 explains the
// failure already, else nothing.
std::optional<DiagResult> corePortsPrecondition(const DiagCheckContext& context);
DiagResult judgeCorePorts(const WindowsCorePortsResult& ports, const DiagCheckContext& context, const FixMaker& fixes);

// W13.
DiagResult judgeController(const WindowsControllerResult& controller, const DiagCheckContext& context,
                           const FixMaker& fixes);

// W14.
DiagResult judgeSelector(const WindowsSelectorResult& selector, const DiagCheckContext& context, const FixMaker& fixes);

// W12: skipped while not connected, before and after the probe.
DiagResult notConnectedResult();
DiagResult connectionEndedResult();
DiagResult judgeExternal(const WindowsExternalResult& external);

}  // namespace zvk::troubleshoot::checks
