// W11: can the current node, or a nearby alternative, carry traffic to the
// target site; and when not, is the node at fault or this computer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "troubleshoot/platform/windows_diag_platform.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot::checks {

// Before asking the platform: skipped while the core file or loopback is at fault.
std::optional<DiagResult> nodesPrecondition(const DiagCheckContext& context);
DiagResult judgeNodes(const WindowsNodeResult& nodes, const DiagCheckContext& context, const FixMaker& fixes);

// The advice lines for a core whose outbound traffic is blocked, naming W8's findings.
std::vector<std::string> outboundSteps(const DiagCheckContext& context);

}  // namespace zvk::troubleshoot::checks
