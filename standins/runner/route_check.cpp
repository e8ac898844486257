#include "route_check.h"

#include "core/rules/node_data_provider.h"
#include "core_config.h"
#include "psox/rule_tester.h"
#include "router.h"

namespace zvk::standin {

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
  const auto decision = standins::routeDestination(*checked.config, host, 443);
  const auto* out = decision.rejected ? nullptr : checked.config->outbound(decision.outbound);
  std::string action = "PROXY_DEFAULT";
  std::string display = "代理 → " + mainNode;
  if (decision.rejected || (out && out->type == "block")) action = "REJECT", display = "拦截";
  if (out && out->type == "direct") action = "DIRECT", display = "直连";
  return Json{{"matched", true},
              {"matched_rule", "核心路由: " + (decision.rejected ? std::string("reject") : decision.outbound)},
              {"action", action},
              {"action_display", display},
              {"outbound", decision.outbound},
              {"rule_id", nullptr},
              {"needs_channel_probe", false}};
}

}  // namespace zvk::standin
