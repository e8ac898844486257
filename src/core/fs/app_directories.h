// The platform's per-user directories of this application.
#pragma once

#include <string>

namespace zvk::core::fs {

class AppDirectories {
 public:
  // Where the application keeps its own data (the store lives here).
  static std::string applicationSupport();
  // The user's documents directory (an earlier version kept the store there).
  static std::string documents();
};

}  // namespace zvk::core::fs
