/*
 * Judges a snapshot one condition at a time: the first failure refuses, and reaching the end of
 * the DACL, even an empty one, accepts.
 */
#include "coresvc/paths/access_check.h"

namespace zvk::coresvc {

bool is_trusted_sid(std::string_view s) {
  return s == sid::kAdministrators || s == sid::kLocalSystem || s == sid::kTrustedInstaller;
}

bool check_acl(const std::optional<SecuritySnapshot>& security, bool intermediate, bool root) {
  if (!security) return false;
  uint32_t mask = root ? kWriteMaskRoot : intermediate ? kWriteMaskIntermediate : kWriteMaskLast;
  if (!security->dacl) return false;  // a NULL DACL grants everyone everything
  if (!security->owner || !is_trusted_sid(*security->owner)) return false;
  for (const AccessEntry& e : *security->dacl) {
    if (e.inheritOnly) continue;
    if (e.type == AccessEntry::Type::denied) continue;
    if (e.type != AccessEntry::Type::allowed) return false;
    // An allowed 0x4 against the intermediate mask 0x500D0150 gives 0, so that entry passes
    // whatever its account.
    if ((e.mask & mask) == 0) continue;
    if (!is_trusted_sid(e.sid)) return false;
  }
  return true;
}

}  // namespace zvk::coresvc
