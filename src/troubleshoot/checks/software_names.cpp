/*
 * Validates the shape of W8's evidence before reading it, so a missing or malformed list gives an
 * empty string instead of an exception.
 */
#include "troubleshoot/checks/software_names.h"

namespace zvk::troubleshoot::checks {

std::string softwareNames(const DiagCheckContext& context, SoftwareTable table) {
  const DiagResult* found = context.result("W8");
  if (!found || !found->evidence.is_object()) return {};
  const auto it = found->evidence.find("software");
  if (it == found->evidence.end() || !it->is_array()) return {};
  std::string out;
  for (const auto& key : *it) {
    // get_ref throws on a value of another type, so such entries are passed over.
    if (!key.is_string()) continue;
    for (const auto& entry : table) {
      if (entry.key != key.get_ref<const std::string&>()) continue;
      if (!out.empty()) out += "、";
      out += entry.displayName;
    }
  }
  return out;
}

std::string securitySoftware(const DiagCheckContext& context) { return softwareNames(context, securityVendorNames); }

}  // namespace zvk::troubleshoot::checks
