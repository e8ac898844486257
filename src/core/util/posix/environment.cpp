/*
 * Copies what getenv finds into a string and turns its null into an empty one.
 */
#include "core/util/environment.h"

#include <cstdlib>

namespace zvk::core {

std::string environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace zvk::core
