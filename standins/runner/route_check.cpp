#include "route_check.h"

#include <cctype>
#include <cstdlib>

#include "core/rules/node_data_provider.h"
#include "core/util/json_fields.h"
#include "psox/config_builder.h"
#include "core_config.h"
#include "psox/rule_tester.h"
#include "router.h"

namespace zvk::standin {

namespace {

// The port a test target names: its own, else its scheme's (http 80), else 443.
int targetPort(std::string input, const std::string& host) {
  for (auto& c : input) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto scheme = input.find("://");
  std::string rest = scheme == std::string::npos ? input : input.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto hostAt = rest.rfind(host.find(':') != std::string::npos ? "]" : host);
  if (hostAt != std::string::npos) {
    const auto after = rest.find(':', hostAt);
    if (after != std::string::npos) {
      const int port = std::atoi(rest.c_str() + after + 1);
      if (port >= 1 && port <= 65535) return port;
    }
  }
  return scheme != std::string::npos && input.compare(0, scheme, "http") == 0 ? 80 : 443;
}

// The name the given rules carry for a node, else its id.
std::string nodeName(const Json& argument, std::int64_t id) {
  const Json rules = Json::parse(argument.value("rules", std::string("[]")), nullptr, false);
  if (rules.is_array())
    for (const auto& rule : rules)
      if (rule.is_object() && core::field::integer(rule, "target_node_id") == id) {
        const auto name = core::field::text(rule, "target_node_name");
        if (!name.empty()) return name;
      }
  return "节点 " + std::to_string(id);
}

}  // namespace

Json testRouteRuntime(const Json& argument, const Json& running) {
  const std::string input = argument.value("input", std::string());
  const std::string mainNode = argument.value("mainNodeName", std::string("主节点"));
  if (running.is_null()) {
    const Json rules = Json::parse(argument.value("rules", std::string("[]")), nullptr, false);
    const Json groups = Json::array();
    const core::NodeGroupListProvider nodes(groups);
    const psox::RuleTestContext context{{{"name", mainNode}}, nodes};
    return psox::RuleTester::test(input, rules.is_array() ? rules : Json::array(), argument.value("proxyMode", 1),
                                  context);
  }
  const auto checked = standins::checkConfig(running, "running");
  if (!checked.config) return nullptr;
  const std::string host = psox::RuleTester::normalizeInput(input);
  const auto decision = standins::routeDestination(*checked.config, host, targetPort(input, host));
  const auto* out = decision.rejected ? nullptr : checked.config->outbound(decision.outbound);
  std::string action = "PROXY_DEFAULT";
  std::string display = "代理 → " + mainNode;
  if (decision.rejected || (out && out->type == "block")) action = "REJECT", display = "拦截";
  if (out && out->type == "direct") action = "DIRECT", display = "直连";
  // A node's own outbound: named as the rules that point at it name it.
  if (const auto id = psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(decision.outbound);
      action == "PROXY_DEFAULT" && id != 0 && out && out->type != "selector") {
    action = "PROXY_NODE";
    display = "代理 → " + nodeName(argument, id);
  }
  return Json{{"matched", true},
              {"matched_rule", "核心路由: " + (decision.rejected ? std::string("reject") : decision.outbound)},
              {"action", action},
              {"action_display", display},
              {"outbound", decision.outbound},
              {"rule_id", nullptr},
              {"needs_channel_probe", false}};
}

}  // namespace zvk::standin
