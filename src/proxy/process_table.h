// Whether a program runs, by its image name: the start time-out asks it about
// the proxy core. Windows asks the system's task list; the posix stand-in
// reads the process table directly, so no program is started at all.
#pragma once

#include <optional>
#include <string>

#include "core/async/async.h"

namespace zvk::proxy {

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Nothing when the table cannot be read.
  virtual Task<std::optional<bool>> imageRunning(std::string imageName) = 0;

  static ProcessTable& system();
};

}  // namespace zvk::proxy
