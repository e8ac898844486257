// The whitelist check of a proxy core configuration sent by an unprivileged
// caller, and its rewrite to the service's own terms (log, controller secret,
// adapter name, system-proxy switch, rule-set paths).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "coresvc/json/json.h"

namespace zvk::coresvc {

struct CheckedConfig {
  std::string text;                     // rewritten configuration, canonical JSON
  std::vector<std::string> rule_files;  // tag + ".srs", one per route.rule_set entry
  uint32_t control_port = 0;
  uint32_t mixed_port = 0;
};

// Takes the configuration over and releases it on every path. On false `out`
// may hold partial values and is to be discarded.
bool check_config(JsonValue config, std::string_view installDir, std::string_view adapterName,
                  std::string_view controllerSecret, CheckedConfig& out);

}  // namespace zvk::coresvc
