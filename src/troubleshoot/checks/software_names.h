// The names of the software W8 found, for the sentences of the checks that
// depend on it.
#pragma once

#include <span>
#include <string>

#include "troubleshoot/diag_types.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::checks {

using SoftwareTable = std::span<const SoftwareName>;

// The names of W8's "software" keys that the table knows, in W8's order,
// joined with "、"; empty when the context holds no W8 result with a list.
std::string softwareNames(const DiagCheckContext& context, SoftwareTable table);
std::string securitySoftware(const DiagCheckContext& context);

}  // namespace zvk::troubleshoot::checks
