// The service's private data directory under ProgramData, held open while the service runs.
#pragma once

#include <array>
#include <string>

#include "coresvc/paths/held_path.h"

namespace zvk::coresvc {

bool prepare_data_dir(Platform& p, std::u16string& dataDir, std::array<HeldPathCheck, 3>& holds);
bool make_private_dir(Platform& p, const std::u16string& root, const std::u16string& path, HeldPathCheck& record);

}  // namespace zvk::coresvc
