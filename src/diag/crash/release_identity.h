// The build identity as crash reports carry it: version, release, dist and
// short commit. The start-up's identity is handed in by the application.
#pragma once

#include <optional>
#include <string>

#include "core/util/json.h"

namespace zvk::diag {

struct ReleaseIdentity {
  std::string version = "unknown";
  std::string release;
  std::string dist;
  std::optional<std::string> commit;

  // Three dot-separated numbers of 1-3, 1-3 and 1-8 digits.
  static bool validVersion(const Json& value);
  // The first 12 of 12 or 40 lower-case hexadecimal digits.
  static std::optional<std::string> shortCommit(const Json& value);
};

}  // namespace zvk::diag
