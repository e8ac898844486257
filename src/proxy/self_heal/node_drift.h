// The node-drift check: after every fresh node list, a running core whose
// exits no longer match the server's node data (address, password, TLS name;
// never the port alone), whose route node was withdrawn, or whose REALITY
// setup changed is hot-reloaded silently. Also the loader of the running
// configuration that self-heal reads (memory first, else the run directory's
// "psox_config.json").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

struct NodeDrift {
  // The configuration the core runs on: the one held in memory, else the file the last
  // start wrote. Nothing when neither exists or the file holds anything but a JSON object
  // (a list, a cut-short text). Never throws.
  static Task<std::shared_ptr<Json>> loadRuntimePsoxConfig();

  // The check itself; reloads at most once per call. Never throws.
  static Task<void> handleBackendNodeIpChanges();

  // "source=backend_refresh, node_id=.., outbound=.., role=.., fields=.."; a tag outside
  // [A-Za-z0-9_-]{1,128} reads "custom".
  static std::string driftText(std::int64_t nodeId, const std::string& tag, bool main, const std::vector<std::string>& fields);
};

}  // namespace zvk::proxy
