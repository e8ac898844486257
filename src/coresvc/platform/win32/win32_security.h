// Security descriptors in the seam's terms: a descriptor read from an object
// becomes a SecuritySnapshot, and the service's fixed descriptors come from
// their SDDL text.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "coresvc/platform/platform.h"
#include "coresvc/platform/win32/win32_handles.h"

namespace zvk::coresvc::win32 {

// Owner-Administrators, a protected DACL of full access for SYSTEM and Administrators.
inline constexpr char16_t kPrivateSddl[] = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// All access for SYSTEM and Administrators; interactive users read and write data.
inline constexpr char16_t kPipeSddl[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x0012008b;;;IU)";

LocalPtr<void> descriptorFromSddl(const std::u16string& sddl);
// The owner and DACL of a descriptor; nullopt when an entry cannot be read.
std::optional<SecuritySnapshot> snapshotOf(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl);
std::optional<SecuritySnapshot> snapshotFromSddl(const std::u16string& sddl);
// The SDDL text of an object's owner and DACL, for checks by hand and tests.
std::optional<std::u16string> sddlOf(HANDLE object, bool kernelObject);

}  // namespace zvk::coresvc::win32
