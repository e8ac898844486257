/*
 * Reads the directory from the environment on each call and throws on an empty value, so callers
 * never receive an empty path.
 */
#include "appdata/run_directory.h"

#include <stdexcept>

#include "core/util/environment.h"

namespace zvk::appdata {

std::string windowsRunDirectory() {
  std::string directory = core::environment("ZVK_WINDOWS_RUN_DIRECTORY");
  if (directory.empty()) {
    throw std::logic_error("Windows application runtime directory is unavailable");
  }
  return directory;
}

}  // namespace zvk::appdata
