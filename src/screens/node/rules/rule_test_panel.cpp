// The rule test card: the offline prediction from the enabled rules, then,
// where only the running core can tell, the core's own answer through the
// runner. A run's answer is shown only while its generation is the latest and
// the input still holds its target.
#include <chrono>

#include "core/log/logger.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "proxy/proxy_service.h"
#include "psox/rule_tester.h"
#include "screens/node/rules/rule_test_panel.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/home/scaffold_connection.h"
#include "shell/node_labels.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::rules {

using namespace ui;
using namespace std::chrono_literals;
namespace tone = shell::tone;

namespace {

core::Logger& log() { return core::Logger::get("/node/rules/effect"); }

std::string inputOf(const RulesState& s) { return core::text::trimUnicode(s.testInputController->text()); }

Json fallbackResult(const std::string& error) {
  return Json{{"matched", true},           {"matched_rule", "规则测试失败: " + error},
              {"action", "BUILTIN_GEO"},   {"action_display", "测试失败，请稍后重试"},
              {"outbound", ""},            {"rule_id", nullptr},
              {"source", "基础预判"},      {"needs_channel_probe", false}};
}

// The run may still touch the panel.
bool current(const RulesCtx& ctx, int generation, const std::string& input) {
  if (!ctx.mounted() || ctx.state().work->testGeneration != generation) return false;
  return inputOf(ctx.state()) == input;
}

void clearTest(const RulesCtx& ctx) {
  ctx.dispatch(RulesAction::clearTestResult());
  ctx.dispatch(RulesAction::setTestingRule(false));
}

Task<void> runRuleTest(RulesCtx ctx) {
  if (!ctx.mounted()) co_return;
  const RulesState state = ctx.state();
  const std::string input = inputOf(state);
  if (input.empty()) {
    clearTest(ctx);
    co_return;
  }
  const int generation = ++state.work->testGeneration;
  ctx.dispatch(RulesAction::setTestingRule(true));
  const Json prepared = core::RuleStorage::normalizeRulesForRuntime(
      core::CoreRuleStorage::flattenForRuntime(core::CoreRuleStorage::getEnabledSorted(state.list())), selectedNodeId());
  const int mode = selectedProxyMode();
  Json result;
  try {
    const core::NodeGroupListProvider nodes(nodeGroupList());
    result = psox::RuleTester::test(input, prepared, mode, psox::RuleTestContext{selectedNode(), nodes});
  } catch (const std::exception& e) {
    result = fallbackResult(e.what());
  }
  if (!current(ctx, generation, input)) co_return;
  log().log("testRule: input=" + input + ", result=" + result.dump());
  ctx.dispatch(RulesAction::setTestResult(result));
  if (core::field::isTrue(result, "needs_channel_probe")) {
    if (!psox::RuleTester::isStandardTarget(input)) {
      Json copy = result;
      copy["needs_channel_probe"] = false;
      copy["action_display"] = "请输入标准目标";
      copy["compare_hint"] = "格式校验失败：仅支持标准 IPv4 / IPv6 / 域名";
      ctx.dispatch(RulesAction::setTestResult(std::move(copy)));
      ctx.dispatch(RulesAction::setTestingRule(false));
      co_return;
    }
    const std::optional<Json> answer = co_await shell::ScaffoldConnection::get().testRouteRuntime(input, prepared, mode);
    if (!current(ctx, generation, input)) co_return;
    if (answer && answer->is_object() && !answer->empty() && answer->contains("action") &&
        !(*answer)["action"].is_null()) {
      Json copy = *answer;
      copy["source"] = "核心实测";
      const std::string predicted = core::field::text(result, "action_display");
      const std::string measured = core::field::text(*answer, "action_display");
      if (!predicted.empty() && !measured.empty() && predicted != "等待核心实测..." && predicted != measured) {
        copy["compare_hint"] = "基础预判: " + predicted;
      }
      log().log("testRule runtimeProbe: input=" + input + ", result=" + answer->dump());
      ctx.dispatch(RulesAction::setTestResult(std::move(copy)));
    }
  }
  ctx.dispatch(RulesAction::setTestingRule(false));
}

void onTestInputChanged(const std::string& text, const RulesCtx& ctx) {
  ctx.dispatch(RulesAction::onUpdateUi());
  const RulesState state = ctx.state();
  state.testDebounceTimer->cancel();
  if (!core::text::trimUnicode(text).empty()) {
    state.testDebounceTimer->arm(ctx.runtime()->executor(), 200ms,
                                 [ctx] { ctx.spawn(runRuleTest(ctx), "RulesAction.tapTestRule"); });
  } else {
    state.work->testGeneration++;
    clearTest(ctx);
  }
}

// ---- the panel's view

Color fieldColor(const std::string& input, bool dark) {
  if (input.empty()) return shell::UiTheme::forDark(dark).fieldIdle;
  return psox::RuleTester::isStandardTarget(input) ? tone::valid : tone::proxy;
}

Element topologyNode(const shell::Look& look, const std::string& iconName, const std::string& caption,
                     const std::string& value, Color color, const std::string& key) {
  return container({.minWidth = 92, .maxWidth = 150, .padding = Insets::symmetric(10, 8),
                    .fill = withOpacity(color, look.dark ? 0.18 : 0.1), .border = Border{withOpacity(color, 0.35), 1},
                    .radius = Corners::all(shell::corner::panel)},
                   column({row({icon(iconName, 14, color), text(caption, {.size = 11, .color = look.mutedGrey})},
                               {.gap = 4, .shrinkWrap = true}),
                           text(value, {.size = 13, .weight = 600, .color = color, .maxLines = 2, .ellipsis = true})
                               .withKey(key)},
                          {.cross = Align::start, .gap = 4}));
}

Element topologyArrow(const shell::Look& look) { return padding({4, 0, 4, 0}, icon("forward", 16, look.mutedGrey)); }

Element sourceTag(const shell::Look& look, const std::string& source) {
  return container({.padding = Insets::symmetric(6, 2), .fill = withOpacity(look.mutedGrey, 0.15),
                    .radius = Corners::all(shell::corner::badge)},
                   text(source, {.size = 10, .color = look.mutedGrey}));
}

Element testResultBox(const shell::Look& look, const Json& result) {
  const std::string action = core::field::text(result, "action");
  Color color = tone::other;
  std::string iconName = "key";
  if (action == "BUILTIN_GEO") color = tone::blueGrey, iconName = "globe";
  if (action == "DIRECT") color = tone::direct, iconName = "swap";
  if (action == "REJECT") color = tone::reject, iconName = "block";
  if (action == "PROXY_DEFAULT") color = tone::proxy;
  if (action == "PROXY_NODE") color = tone::node;
  const std::string matched = core::field::text(result, "matched_rule");
  const std::string source = core::field::text(result, "source");
  Elements head{icon(iconName, 18, color),
                expanded(text(core::field::text(result, "action_display"),
                              {.size = 15, .weight = 700, .color = color, .maxLines = 1, .ellipsis = true})
                             .withKey("test_action_display"))};
  if (!source.empty()) head.push_back(sourceTag(look, source));
  Elements lines{row(std::move(head), {.gap = 6}),
                 text("匹配: " + matched, {.size = 12, .color = look.mutedGrey}).withKey("test_matched_rule")};
  if (matched.find("GEOIP") != std::string::npos) {
    lines.push_back(text("注：Geo库可能不准，如不符合预期可将目标加入前置规则。", {.size = 11, .color = look.mutedGrey}));
  }
  if (const std::string hint = core::field::text(result, "compare_hint"); !hint.empty()) {
    lines.push_back(text(hint, {.size = 11, .color = look.mutedGrey}).withKey("test_compare_hint"));
  }
  if (const std::string note = core::field::text(result, "note"); !note.empty()) {
    lines.push_back(text(note, {.size = 11, .color = tone::proxy}));
  }
  return container({.padding = Insets::all(12), .margin = Insets{0, 12, 0, 0},
                    .fill = withOpacity(color, look.dark ? 0.16 : 0.08), .border = Border{withOpacity(color, 0.4), 1},
                    .radius = Corners::all(shell::corner::panel)},
                   column(std::move(lines), {.cross = Align::start, .gap = 6}))
      .withKey("test_result");
}

}  // namespace

// ---- pure pieces of the chain (tested directly)

bool isCustomRuleMatched(const Json& result) {
  if (!result.is_object()) return false;
  if (!core::field::text(result, "rule_id").empty()) return true;
  return core::field::text(result, "matched_rule").starts_with("用户规则 #");
}

std::string extractMatchedRuleName(const Json& result) {
  if (!result.is_object()) return "自定义规则";
  const std::string matched = core::field::text(result, "matched_rule");
  const std::string setPrefix = "规则集 \"";
  if (matched.starts_with(setPrefix)) {
    const auto close = matched.find('"', setPrefix.size());
    if (close != std::string::npos) {
      const std::string name = matched.substr(setPrefix.size(), close - setPrefix.size());
      if (core::text::utf16Length(name) > 10) return std::string(core::text::utf16Prefix(name, 9)) + "…";
      return name;
    }
  }
  const std::string userPrefix = "用户规则 #";
  if (const auto at = matched.find(userPrefix); at != std::string::npos) {
    std::size_t end = at + userPrefix.size();
    while (end < matched.size() && matched[end] >= '0' && matched[end] <= '9') ++end;
    if (end > at + userPrefix.size()) return "规则 #" + matched.substr(at + userPrefix.size(), end - at - userPrefix.size());
  }
  return "自定义规则";
}

Color topologyExitColor(const Json& result) {
  if (!result.is_object()) return tone::slate;
  const std::string action = core::field::text(result, "action");
  if (action == "DIRECT") return tone::direct;
  if (action == "REJECT") return tone::rejectSoft;
  return tone::amber;
}

std::string topologyExitLabel(const Json& result, bool testing, const std::string& mainNode) {
  if (!result.is_object()) return testing ? "测试中..." : "待测试";
  const std::string action = core::field::text(result, "action");
  const std::string display = core::field::text(result, "action_display");
  const auto withoutArrow = [&] {
    std::string d = display;
    if (auto at = d.find("代理 → "); at != std::string::npos) d.erase(at, std::string("代理 → ").size());
    return d;
  };
  const bool fallback = display.find("判定失败") != std::string::npos || display.find("兜底") != std::string::npos;
  if (action == "DIRECT") return "直连";
  if (action == "REJECT") return "拦截";
  if (action == "PROXY_NODE") return display.empty() ? "指定节点" : withoutArrow();
  if (action == "PROXY_DEFAULT") return display.empty() || fallback ? mainNode : withoutArrow();
  if (action == "BUILTIN_GEO") return mainNode;
  if (display.empty()) return "待测试";
  return fallback ? mainNode : display;
}

std::string topologyTargetLabel(const std::string& input) {
  if (input.empty()) return "待输入目标";
  if (core::text::utf16Length(input) > 17) return std::string(core::text::utf16Prefix(input, 15)) + "..";
  return input;
}

Element buildTestSection(const RulesState& s, const RulesCtx& ctx, const shell::Look& look) {
  const std::string input = inputOf(s);
  const Color border = fieldColor(input, look.dark);
  const bool standard = input.empty() || psox::RuleTester::isStandardTarget(input);
  Element spinner = opacity(s.isTestingRule ? 1 : 0,
                            row({progress({.size = 12, .stroke = 1.5, .color = tone::proxy}),
                                 text("测试中", {.size = 11, .color = look.mutedGrey})},
                                {.gap = 4, .shrinkWrap = true}))
                        .withKey("test_spinner");
  Element field = container(
      {.padding = Insets::symmetric(10, 2), .fill = look.card, .border = Border{border, 1}, .radius = Corners::all(shell::corner::panel)},
      row({expanded(textField(s.testInputController,
                              {.hint = "输入域名或IP，如 example.com 或 1.1.1.1", .frame = false, .style = {.size = 14}},
                              [ctx](const std::string& t) { ctx.dispatch(RulesAction::testInputChanged(t)); },
                              [ctx](const std::string&) { ctx.dispatch(RulesAction::tapTestRule()); })
                        .withKey("rule_test_input")),
           animated(std::move(spinner), {.type = "fadeIn", .durationMs = 120, .run = s.isTestingRule ? 1 : 0})},
          {.gap = 8}));
  Element hint = standard ? text("支持 IPv4 / IPv6 / 域名", {.size = 11, .color = look.mutedGrey})
                          : text("仅支持标准 IPv4 / IPv6 / 域名，格式异常不会触发核心实测", {.size = 11, .color = tone::proxy});
  const bool custom = isCustomRuleMatched(s.testResult);
  Element middle = custom ? topologyNode(look, "rule_folder", "规则匹配", extractMatchedRuleName(s.testResult), tone::teal,
                                         "topology_middle")
                          : topologyNode(look, "network", "代理模式", shell::ProxyMode::parseName(s.proxyMode),
                                         tone::hub, "topology_middle");
  Element chain = scroll(row({topologyNode(look, "globe", "目标地址", topologyTargetLabel(input), tone::node, "topology_target"),
                              topologyArrow(look), std::move(middle), topologyArrow(look),
                              topologyNode(look, "exit", "最终出口", topologyExitLabel(s.testResult, s.isTestingRule, mainNodeNameOf(s.selectedNode)),
                                           topologyExitColor(s.testResult), "topology_exit")},
                             {.shrinkWrap = true}),
                         {.horizontal = true});
  Elements body{std::move(field), padding({4, 6, 0, 10}, std::move(hint)), std::move(chain)};
  if (s.testResult.is_object()) body.push_back(testResultBox(look, s.testResult));
  return column({shell::sectionHeader(look, "规则测试"),
                 shell::card(look, column(std::move(body), {.cross = Align::stretch}))},
                {.cross = Align::stretch});
}

void addTestEffects(PageDef<RulesState>& def) {
  def.effect.on(RulesAction::tapTestRule, [](RulesCtx ctx) { return runRuleTest(std::move(ctx)); })
      .then(RulesAction::testInputChanged, onTestInputChanged);
}

}  // namespace zvk::screens::rules
