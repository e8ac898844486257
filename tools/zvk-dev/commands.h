// Subcommands of zvk-dev. Each takes the arguments after its name and gives
// the process exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::dev {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

// Defined in the <name>_cmd.cpp files.
int storeCommand(const Args& args);
int zstdCommand(const Args& args);
int configCommand(const Args& args);
int rulesCommand(const Args& args);

// Shared by the config and rules commands (config_cmd.cpp).
std::optional<std::string> readTextFile(const std::string& path);
std::optional<Json> readJsonFile(const std::string& path);  // reports its own errors
// The fallback when no path is given.
std::optional<Json> readJsonFileOr(const std::string& path, Json fallback);
struct RuntimeRules {
  Json rules;  // enabled, flattened and normalised for the node
  Json nodes;  // the nodes that PROXY_NODE rules point to
};
RuntimeRules runtimeRules(const Json& stored, const Json& groups, std::int64_t currentNodeId);
int apiCommand(const Args& args);
// ZVK_STANDIN_TRUST (a stand-in trust file to trust) and ZVK_LOG=1 (print the
// client's log lines); false when the trust file is bad (api_cmd.cpp).
bool applyStandinEnvironment();
// "api race" and "api diagnose" (api_race_cmd.cpp).
int apiRaceCommand(const Args& args);
int healthCommand(const Args& args);
int bootstrapCommand(const Args& args);
int feedbackCommand(const Args& args);

}  // namespace zvk::dev
