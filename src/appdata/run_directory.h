// Where the desktop runner keeps the core, its configuration and its logs.
#pragma once

#include <string>

namespace zvk::appdata {

// The desktop runner's directory ("ZVK_WINDOWS_RUN_DIRECTORY"); throws
// std::logic_error when the runner did not set it.
std::string windowsRunDirectory();

}  // namespace zvk::appdata
