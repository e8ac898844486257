/*
 * Creates two nested folders under ProgramData, holds their paths open and then applies a stricter
 * DACL rule than check_acl does.
 */
#include "coresvc/paths/data_dir.h"

#include "coresvc/paths/access_check.h"

namespace zvk::coresvc {

bool make_private_dir(Platform& p, const std::u16string& root, const std::u16string& path, HeldPathCheck& record) {
  // An existing directory keeps its descriptor; the checks below judge it.
  if (!p.createDirectory(path, true)) return false;
  if (!hold_path(p, record, path, heldDirectory(root))) return false;
  OwnedHandle again(p, p.createFile(path, win::kReadControl, win::kShareRead | win::kShareWrite,
                                    Disposition::openExisting, true, false));
  if (!again.held()) return false;
  auto security = p.securityInfo(again.get());
  if (!security || !security->dacl || !security->daclProtected) return false;
  // TrustedInstaller passes check_acl but is refused here, as is an entry that only lets users
  // read.
  for (const AccessEntry& e : *security->dacl) {
    if (e.type != AccessEntry::Type::allowed) return false;
    if (e.sid != sid::kLocalSystem && e.sid != sid::kAdministrators) return false;
  }
  return true;
}

bool prepare_data_dir(Platform& p, std::u16string& dataDir, std::array<HeldPathCheck, 3>& holds) {
  auto programData = p.programDataFolder();
  if (!programData) return false;
  std::u16string product = *programData + u"\\Zevkaro";
  dataDir = product + u"\\core";
  // Keeps 50 characters free below the 259 limit of hold_path: a dataDir of 209 characters passes
  // and one of 210 fails, before any folder is created.
  if (dataDir.size() + 50 > 259) return false;
  if (!hold_path(p, holds[0], *programData, heldDirectory(*programData))) return false;
  // The product folder comes first because it is the parent of dataDir.
  return make_private_dir(p, *programData, product, holds[1]) && make_private_dir(p, *programData, dataDir, holds[2]);
}

}  // namespace zvk::coresvc
