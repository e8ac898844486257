// The system folder's tools of this platform, behind SystemTools::current()
// until a test installs its own (posix/ and win32/ hold one each).
#pragma once

#include "core/process/system_tools.h"

namespace zvk::core {

SystemTools& platformSystemTools();

}  // namespace zvk::core
