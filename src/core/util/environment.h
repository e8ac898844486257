// The process's environment as UTF-8 text.
#pragma once

#include <string>

namespace zvk::core {

// The variable's value; empty when it is unset (or, on Windows, not UTF-16).
std::string environment(const std::string& name);

}  // namespace zvk::core
