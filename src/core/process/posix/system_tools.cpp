#include "core/process/platform_system_tools.h"

namespace zvk::core {

SystemTools& platformSystemTools() {
  // No Windows system folder here: an empty table, so every tool is missing.
  static SystemToolTable standIn;
  return standIn;
}

}  // namespace zvk::core
