/*
 * Walks a path from the drive root, opening each component and checking it through its own handle
 * before going one level deeper. hold_path drives the walk, check_handle judges one handle, and
 * the handles collect in the caller's record. The install checks are built from several such
 * walks, since a component is judged by the strictest mask only where it ends a path.
 */
#include "coresvc/paths/held_path.h"

#include "coresvc/paths/access_check.h"
#include "coresvc/service/names.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

void release_holds(HeldPathCheck& record) { record.handles.clear(); }

HoldOptions heldDirectory(std::u16string root) {
  HoldOptions o;
  o.lastIsDirectory = true;
  o.root = std::move(root);
  return o;
}

HoldOptions heldFile() {
  HoldOptions o;
  o.access = win::kGenericRead;
  o.share = win::kShareRead;
  return o;
}

bool check_handle(Platform& p, Handle h, const std::u16string& path, bool directory, bool securityCheck,
                  bool intermediate, bool root) {
  auto info = p.fileInformation(h);
  if (!info) return false;
  if (info->attributes & win::kAttributeReparsePoint) return false;
  if (((info->attributes & win::kAttributeDirectory) != 0) != directory) return false;
  // A second hard link would let the same file be changed through another name.
  if (!directory && info->links != 1) return false;
  auto final = p.finalPathName(h);
  if (!final || final->empty() || final->size() > 263) return false;
  // A short name or another alias opens the same object but has a different final path, so it
  // fails here.
  if (!equals_ignore_case(*final, u"\\\\?\\" + path)) return false;
  return !securityCheck || check_acl(p.securityInfo(h), intermediate, root);
}

bool hold_path(Platform& p, HeldPathCheck& record, const std::u16string& path, const HoldOptions& o) {
  // A record takes one walk. A failed walk leaves its handles in the record, so release_holds must
  // run before a retry.
  if (!record.handles.empty()) return false;
  if (path.size() < 4 || path[1] != u':' || path[2] != u'\\') return false;
  // The search starts at index 2 to let the drive colon through; a later colon would name a
  // stream.
  if (path.find_first_of(u":/\"", 2) != std::u16string::npos) return false;
  if (path.find(u'\0') != std::u16string::npos) return false;
  auto full = p.fullPathName(path);
  if (!full || full->empty() || full->size() > 259 || *full != path) return false;

  // For "C:\Program Files\Zevkaro" end takes the values 3, 16 and 24. The length check above
  // guarantees that the drive root is never the last component.
  std::size_t end = 3;  // the drive root "C:\"
  for (;;) {
    std::u16string prefix = path.substr(0, end);
    bool last = end == path.size();
    bool directory = !last || o.lastIsDirectory;
    uint32_t access = last ? o.access : win::kFileReadAttributes;
    if (o.securityCheck) access |= win::kReadControl;
    uint32_t share = last ? o.share : (win::kShareRead | win::kShareWrite);
    Handle h = p.createFile(prefix, access, share, Disposition::openExisting, directory, false);
    if (h <= 0) return false;
    // Stored before the check, so the record owns the handle even when the check fails.
    record.handles.emplace_back(p, h);
    bool isRoot = directory && !o.root.empty() && prefix == o.root;
    if (!check_handle(p, h, prefix, directory, o.securityCheck, !last, isRoot)) return false;
    if (last) return true;
    std::size_t next = path.find(u'\\', end + 1);
    end = next == std::u16string::npos ? path.size() : next;
  }
}

bool check_install_files(Platform& p, const std::u16string& binDir, const std::u16string& coreFile,
                         HeldPathCheck& coreRecord, HeldPathCheck& adapterLibRecord) {
  if (binDir.size() < 5 || !ends_with_ignore_case(binDir, u"\\bin")) return false;
  if (coreFile.size() < 5 || coreFile.substr(coreFile.size() - 4) != u".exe") return false;
  if (coreFile.find_first_of(u"\\/:") != std::u16string::npos) return false;
  // Walking to each folder separately makes it the last component, which brings in the stricter
  // mask.
  HeldPathCheck appDir, bin;  // held only while the files below are checked
  if (!hold_path(p, appDir, binDir.substr(0, binDir.size() - 4), heldDirectory())) return false;
  if (!hold_path(p, bin, binDir, heldDirectory())) return false;
  if (!hold_path(p, coreRecord, binDir + u"\\" + coreFile, heldFile())) return false;
  return hold_path(p, adapterLibRecord, binDir + u"\\wintun.dll", heldFile());
}

bool check_install_layout(Platform& p, LayoutHolds& holds, const std::u16string& installDir) {
  if (installDir.size() <= 5 || installDir.find(u'%') != std::u16string::npos) return false;
  // Starts at the last character of the app folder's name, so the separator found is the one
  // before that name. "C:\Program Files\Zevkaro\bin" gives 16, and record 0 then holds "C:\Program
  // Files".
  std::size_t sep = installDir.rfind(u'\\', installDir.size() - 5);
  if (sep == std::u16string::npos) return false;
  // An app directly under the drive gives 2: there is no folder between to hold.
  if (sep >= 3 && !hold_path(p, holds[0], installDir.substr(0, sep), heldDirectory())) return false;
  if (!hold_path(p, holds[1], installDir, heldDirectory())) return false;
  if (!hold_path(p, holds[2], service_exe_path(installDir), heldFile())) return false;
  return check_install_files(p, installDir, kCoreFileName, holds[3], holds[4]);
}

}  // namespace zvk::coresvc
