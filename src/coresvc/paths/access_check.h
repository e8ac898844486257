// Who may own or change a held path component: only Administrators, LocalSystem
// and TrustedInstaller. Decided over a snapshot of the owner and the DACL.
#pragma once

#include <string_view>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

inline constexpr uint32_t kWriteMaskLast = 0x500D0156;
inline constexpr uint32_t kWriteMaskIntermediate = 0x500D0150;
inline constexpr uint32_t kWriteMaskRoot = 0x500D0040;

bool is_trusted_sid(std::string_view sid);
// `security` is nullopt when GetSecurityInfo failed.
bool check_acl(const std::optional<SecuritySnapshot>& security, bool intermediate, bool root);

}  // namespace zvk::coresvc
