// The node settings' configuration preview and the rules screen's route test
// through the runner. The preview builds what a start would hand the core but
// starts nothing, writes no file and leaves the session ports alone.
#include <cstdlib>

#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "proxy/proxy_service_internal.h"
#include "psox/config_builder.h"

namespace zvk::proxy {

namespace {

// Returns a copy, so the caller's record stays the same across its suspensions. A selection that
// is not an object becomes null.
Json selectedNodeRecord() {
  const auto node = appdata::AppData::selectedNode();
  return node.is_object() ? node : Json();
}

}  // namespace

// An id of 0, which a missing selection also gives, returns nothing before any rule set is
// scanned.
Task<std::optional<std::string>> ProxyService::generateCurrentConfigJson() {
  const auto node = selectedNodeRecord();
  const auto nodeId = node.is_object() ? asInt(node.value("node_id", Json())) : 0;
  if (nodeId == 0) co_return std::nullopt;
  const auto storedMode = asInt(appdata::AppData::selectedProxyModeValue());
  // A stored mode outside 1 to 4 falls back to 1: 0 and 7 both become 1, while 3 stays 3.
  const int mode = storedMode >= 1 && storedMode <= 4 ? static_cast<int>(storedMode) : 1;

  Json rules = Json::array(), ruleNodes = Json::array();
  // Compared with false, so an unset value leaves the custom rules on.
  if (core::Settings::getNode("nodeCustomRulesEnabled") != false) {
    rules = co_await core::RuleStorage::loadForRuntime(nodeId);
    ruleNodes = core::RuleStorage::collectReferencedNodes(rules, nodeId);
  }
  const auto filesDir = NativeStart::filesDirectory();
  const bool overseas = psox::ProxySoxConfigBuilder::needsWindowsOverseasRuleSet(mode);
  auto ruleSets = co_await seams().scanRuleSets(filesDir, overseas);
  NativeStart::attachRuleProtocols(ruleNodes);

  psox::ProxySoxBuildInput input;
  input.setNode(node);
  input.applyNodeSettings(core::Settings::instance().nodeSettings());
  // Must follow applyNodeSettings, so that the default fills in only when the settings gave no
  // DNS.
  if (input.domesticDns.empty()) input.domesticDns = ProxyService::kDefaultDomesticDns;
  input.availableRuleSets = std::move(ruleSets);
  input.rules = rules;
  input.ruleNodes = ruleNodes;
  input.ruleSetDir = filesDir;
  input.proxyMode = mode;
  input.logLevel = NativeStart::configuredLogLevel();
  input.logOutput = NativeStart::runDirectory() + "/psox_output.log";
  input.mixedPort = SessionPorts::currentSocks5Port();
  // Before a start no controller port is chosen and the value is 0, so the fallback is shown
  // without being stored.
  input.controllerPort =
      SessionPorts::controllerPort() > 0 ? SessionPorts::controllerPort() : SessionPorts::kFallbackControllerPort;
  input.tunActive = isTunModeActive();
  const auto sni = asString(node.value("ssl_sni", Json("")));
  // A node without its own SNI uses its server address as the TLS name.
  input.tlsServerName = sni.empty() ? asString(node.value("server_ip", Json(""))) : sni;
  if (const char* domain = std::getenv("USERDNSDOMAIN")) input.userDnsDomain = domain;

  const auto config = psox::ProxySoxConfigBuilder::build(input);
  seams().invalidateProbeTargets("generate_current_config");
  co_return config.dump(2);
}

// Gives a verdict only when the runner answers with an object; otherwise the result is empty.
Task<std::optional<Json>> ProxyService::testRouteRuntime(std::string input, Json rules, int proxyMode) {
  auto name = asString(selectedNodeRecord().value("name", Json("")));
  if (name.empty()) name = "主节点";
  // The rules travel as JSON text inside the argument, not as a nested array.
  const Json argument{{"input", std::move(input)}, {"proxyMode", proxyMode}, {"rules", rules.dump()}, {"mainNodeName", name}};
  runner::ProxyServiceChannel channel;
  const auto reply = co_await channel.testRouteRuntime(argument);
  // A runner that lacks the method is an expected case and is not logged, unlike the failures
  // below.
  if (reply.status() == runner::CallResult::Status::missingMethod) co_return std::nullopt;
  if (!reply.ok()) {
    serviceLog().log("调用testRouteRuntime异常，信息: {" + reply.describe() + "}");
    co_return std::nullopt;
  }
  if (!reply.value().is_object()) co_return std::nullopt;
  co_return reply.value();
}

}  // namespace zvk::proxy
