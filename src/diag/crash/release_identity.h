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
};

}  // namespace zvk::diag
