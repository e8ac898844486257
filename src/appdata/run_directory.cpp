#include "appdata/run_directory.h"

#include <cstdlib>
#include <stdexcept>

namespace zvk::appdata {

std::string windowsRunDirectory() {
  const char* directory = std::getenv("ZVK_WINDOWS_RUN_DIRECTORY");
  if (directory == nullptr || *directory == '\0') {
    throw std::logic_error("Windows application runtime directory is unavailable");
  }
  return directory;
}

}  // namespace zvk::appdata
