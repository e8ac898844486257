// zvk-dev config build: prints the proxy core configuration of a node.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "core/rules/rule_storage.h"
#include "core/settings/core_settings.h"
#include "core/util/json_fields.h"
#include "psox/config_builder.h"

namespace zvk::dev {

namespace {

constexpr const char* kUsage =
    "usage: zvk-dev config build --node NODE.json [--mode N] [--rules RULES.json] [--settings SETTINGS.json] "
    "[--groups GROUPS.json] [--tun]\n";

}  // namespace

// An empty file gives an empty string; nullopt means only that the file could not be opened.
std::optional<std::string> readTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<Json> readJsonFile(const std::string& path) {
  const auto text = readTextFile(path);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  // The throwing parse is used here because its message tells where the JSON is broken.
  try {
    return Json::parse(*text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return std::nullopt;
  }
}

// The fallback stands in only for a path that was not given. A given file that cannot be read or
// parsed is an error, not a reason to fall back.
std::optional<Json> readJsonFileOr(const std::string& path, Json fallback) {
  if (path.empty()) return fallback;
  return readJsonFile(path);
}

// Order matters: the stored rules are filtered to the enabled ones and sorted, then flattened,
// then normalised for the current node. The referenced nodes are collected last, from the
// normalised rules rather than the stored ones.
RuntimeRules runtimeRules(const Json& stored, const Json& groups, std::int64_t currentNodeId) {
  core::UnavailableRuleStorage store;
  core::NodeGroupListProvider nodes(groups);
  const core::CoreRuleStorage storage(store, nodes);
  const Json flat = core::CoreRuleStorage::flattenForRuntime(core::CoreRuleStorage::getEnabledSorted(stored));
  RuntimeRules out;
  out.rules = storage.normalizeRulesForRuntime(flat, currentNodeId);
  out.nodes = storage.collectReferencedNodes(out.rules, currentNodeId);
  return out;
}

int configCommand(const Args& args) {
  if (args.empty() || args[0] != "build") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string nodePath, rulesPath, settingsPath, groupsPath;
  int mode = 1;
  bool tun = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A flag that needs a value but comes last matches no branch below and ends in the usage text.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--tun") {
      tun = true;
    } else if (arg == "--node" && hasValue) {
      nodePath = args[++i];
    } else if (arg == "--rules" && hasValue) {
      rulesPath = args[++i];
    } else if (arg == "--settings" && hasValue) {
      settingsPath = args[++i];
    } else if (arg == "--groups" && hasValue) {
      groupsPath = args[++i];
    } else if (arg == "--mode" && hasValue) {
      // atoi gives 0 for text that is not a number, so "--mode abc" fails the range check too.
      mode = std::atoi(args[++i].c_str());
      if (mode < 1 || mode > 4) {
        std::fputs("--mode must be 1 to 4\n", stderr);
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (nodePath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto node = readJsonFile(nodePath);
  if (!node) return 1;
  const auto groups = readJsonFileOr(groupsPath, Json::array());
  // readJsonFile has already printed the reason, so here and below only the status is left to
  // return.
  if (!groups) return 1;

  psox::ProxySoxBuildInput in;
  in.domesticDns = "223.5.5.5";
  in.controllerPort = 9090;
  in.mixedPort = 7890;
  in.ruleSetDir = "bin/";
  in.setNode(*node);
  // The file lies over the node settings' defaults, as the stored map does.
  Json settings = core::CoreSettings::nodeDefaults();
  if (!settingsPath.empty()) {
    const auto stored = readJsonFile(settingsPath);
    if (!stored) return 1;
    // Replaces top-level keys and keeps the others: defaults {"a":1,"b":2} with a file {"b":3}
    // give {"a":1,"b":3}. A file that holds something other than an object changes nothing.
    if (stored->is_object()) settings.update(*stored);
  }
  in.applyNodeSettings(settings);
  // Set after the node settings so that the flag wins over them. Without --tun, whatever the
  // settings chose stays.
  if (tun) in.tunActive = true;
  in.proxyMode = mode;
  if (!rulesPath.empty()) {
    const auto stored = readJsonFile(rulesPath);
    if (!stored) return 1;
    // The rules are normalised against the id of the node being built, so it comes from the node
    // file. The groups are used only in this branch.
    const std::int64_t nodeId = core::field::integer(*node, "node_id");
    auto runtime = runtimeRules(*stored, *groups, nodeId);
    in.rules = std::move(runtime.rules);
    in.ruleNodes = std::move(runtime.nodes);
  }
  try {
    std::cout << psox::ProxySoxConfigBuilder::build(in).dump(2) << "\n";
  } catch (const psox::ConfigFormatError& e) {
    std::fprintf(stderr, "build failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace zvk::dev
