// Paths the service uses are checked component by component from the drive
// root and every component is kept open, so what was checked is what is used.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

struct HeldPathCheck {
  std::vector<OwnedHandle> handles;  // drive root first
};

void release_holds(HeldPathCheck& record);

struct HoldOptions {
  bool lastIsDirectory = false;
  bool securityCheck = true;
  uint32_t access = win::kFileReadAttributes;
  uint32_t share = win::kShareRead | win::kShareWrite;
  std::u16string root;  // empty: no component is the root
};

bool hold_path(Platform& p, HeldPathCheck& record, const std::u16string& path, const HoldOptions& options);
bool check_handle(Platform& p, Handle h, const std::u16string& path, bool directory, bool securityCheck,
                  bool intermediate, bool root);

// Held directories and program files (read-only sharing) use these options.
HoldOptions heldDirectory(std::u16string root = {});
HoldOptions heldFile();

// Records: 0 the folder holding {app}, 1 {app}\bin, 2 the service program,
// 3 the core, 4 wintun.dll.
using LayoutHolds = std::array<HeldPathCheck, 5>;

bool check_install_layout(Platform& p, LayoutHolds& holds, const std::u16string& installDir);
bool check_install_files(Platform& p, const std::u16string& binDir, const std::u16string& coreFile,
                         HeldPathCheck& coreRecord, HeldPathCheck& adapterLibRecord);

}  // namespace zvk::coresvc
