/*
 * Converts between SDDL text, Windows security descriptors and the SecuritySnapshot form.
 * snapshotFromSddl parses text and finds the owner and DACL, then hands them to snapshotOf, which
 * also serves callers that already hold those pointers. sddlOf goes the other way, from an open
 * handle to text. Buffers that Windows allocates pass into a LocalPtr as soon as the call
 * succeeds, so early returns free them too.
 */
#include "coresvc/platform/win32/win32_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "coresvc/util/wide_text.h"

namespace zvk::coresvc::win32 {

LocalPtr<void> descriptorFromSddl(const std::u16string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), SDDL_REVISION_1, &sd, nullptr)) return {};
  return LocalPtr<void>(sd);
}

namespace {
std::optional<std::string> sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  LocalPtr<wchar_t> owned(text);
  std::string utf8 = to_utf8(narrowWide(text, wcslen(text)));
  if (utf8.empty()) return std::nullopt;
  return utf8;
}
}  // namespace

std::optional<SecuritySnapshot> snapshotOf(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl) {
  SecuritySnapshot s;
  s.owner = sidText(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) s.daclProtected = (control & SE_DACL_PROTECTED) != 0;
  // Windows reads a NULL DACL as full access for everyone and an empty one as access for nobody.
  // The two stay apart here: s.dacl is left unset, while a list without entries stores an empty
  // vector below.
  if (!dacl) return s;  // a NULL DACL: no list at all
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    // One unreadable entry fails the whole snapshot, since a shortened list could hide a grant.
    if (!GetAce(dacl, i, &raw)) return std::nullopt;
    auto* header = static_cast<ACE_HEADER*>(raw);
    AccessEntry e;
    e.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE: e.type = AccessEntry::Type::allowed; break;
      case ACCESS_DENIED_ACE_TYPE: e.type = AccessEntry::Type::denied; break;
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE: e.type = AccessEntry::Type::allowedObject; break;
      default: e.type = AccessEntry::Type::other; break;
    }
    // Object entries may hold GUIDs before their SID, so this cast would misread them. They stay
    // in the list with their type alone.
    if (e.type == AccessEntry::Type::allowed || e.type == AccessEntry::Type::denied) {
      // Allowed and denied entries share one layout: header, mask, SID.
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      e.mask = ace->Mask;
      // SidStart is the first word of a SID of variable length, so its address serves as the PSID.
      e.sid = sidText(&ace->SidStart).value_or("");
    }
    entries.push_back(std::move(e));
  }
  s.dacl = std::move(entries);
  return s;
}

std::optional<SecuritySnapshot> snapshotFromSddl(const std::u16string& sddl) {
  LocalPtr<void> sd = descriptorFromSddl(sddl);
  if (!sd) return std::nullopt;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE, present = FALSE, daclDefaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorOwner(sd.get(), &owner, &ownerDefaulted);
  if (!GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &daclDefaulted)) return std::nullopt;
  // An absent DACL is passed on as null and so counts as a NULL DACL.
  return snapshotOf(sd.get(), owner, present ? dacl : nullptr);
}

std::optional<std::u16string> sddlOf(HANDLE object, bool kernelObject) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetSecurityInfo(object, kernelObject ? SE_KERNEL_OBJECT : SE_FILE_OBJECT, what, nullptr, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS)
    return std::nullopt;
  LocalPtr<void> owned(sd);
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr))
    return std::nullopt;
  LocalPtr<wchar_t> ownedText(text);
  return narrowWide(text, wcslen(text));
}

}  // namespace zvk::coresvc::win32
