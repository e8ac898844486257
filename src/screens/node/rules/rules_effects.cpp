// The rule list's effects: load, save, switch, delete and undo, reorder, and
// the rule editor and text editor round trips. Every change is shown at once,
// then saved; a failed save puts the stored list back on screen.
#include <algorithm>
#include <chrono>

#include "core/async/spawn.h"
#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/rules/record_fields.h"
#include "core/rules/rule_storage.h"
#include "proxy/proxy_service.h"
#include "screens/node/rules/rule_pieces.h"
#include "screens/node/rules/rule_text_editor.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/routes/navigation.h"
#include "shell/tools.h"

namespace zvk::screens::rules {

using namespace ui;
using namespace std::chrono_literals;

namespace {

core::Logger& log() { return core::Logger::get("/node/rules/effect"); }

std::string idOf(const Json& rule) { return core::recordText(rule, "id"); }

// A copy of every rule with its order set to its position.
Json renumbered(const Json& rules) {
  Json out = Json::array();
  for (const auto& rule : rules) {
    Json copy = rule;
    if (copy.is_object()) copy["order"] = static_cast<std::int64_t>(out.size());
    out.push_back(std::move(copy));
  }
  return out;
}

// Show, save, then restart, or put the stored list back.
Task<void> applyChange(RulesCtx ctx, Json rules) {
  ctx.dispatch(RulesActionCreator::onSetRulesAction(rules));
  const bool saved = co_await persistRules(std::move(rules));
  if (saved) {
    restartProxyIfNeeded(ctx.runtime());
  } else {
    co_await loadAndSetRules(ctx);
  }
}

Task<void> onToggleRule(std::string id, RulesCtx ctx) {
  Json rules = ctx.state().list();
  for (auto& rule : rules) {
    if (idOf(rule) != id) continue;
    rule["enabled"] = !core::recordIsTrue(rule, "enabled");
    break;
  }
  co_await applyChange(ctx, std::move(rules));
}

Task<void> onDeleteRule(std::string id, RulesCtx ctx) {
  const auto held = ctx.state().rules;
  const Json& current = *held;
  auto it = std::find_if(current.begin(), current.end(), [&](const Json& r) { return idOf(r) == id; });
  if (it == current.end()) co_return;
  const Json value = it->is_object() ? it->value("value", Json()) : Json();
  Json snapshot = current;
  Json rest = Json::array();
  for (const auto& rule : current) {
    if (&rule != &*it) rest.push_back(rule);
  }
  rest = renumbered(rest);
  ctx.dispatch(RulesActionCreator::onSetRulesAction(rest));
  const bool saved = co_await persistRules(std::move(rest));
  if (!saved) {
    co_await loadAndSetRules(ctx);
    co_return;
  }
  RulesProgramState::get().undoRulesSnapshot = std::move(snapshot);
  restartProxyIfNeeded(ctx.runtime());
  if (ctx.mounted()) {
    showUndoOverlay(ctx.runtime(), [ctx] { ctx.dispatch(RulesAction::undoDeleteRule()); }, deletedMessage(value));
  }
}

Task<void> onUndoDeleteRule(RulesCtx ctx) {
  auto& snapshot = RulesProgramState::get().undoRulesSnapshot;
  if (!snapshot) co_return;
  Json rules = std::move(*snapshot);
  snapshot.reset();
  ctx.dispatch(RulesActionCreator::onSetRulesAction(rules));
  const bool saved = co_await persistRules(std::move(rules));
  if (saved) {
    restartProxyIfNeeded(ctx.runtime());
    shell::Tools::showToast("已撤销删除");
  } else {
    co_await loadAndSetRules(ctx);
  }
}

Task<void> onReorderRules(Json move, RulesCtx ctx) {
  const auto index = [&](const char* key) -> std::int64_t {
    const Json& v = core::recordValue(move, key);
    return v.is_number_integer() ? v.get<std::int64_t>() : -1;
  };
  const std::int64_t from = index("oldIndex");
  const std::int64_t to = index("newIndex");
  Json rules = ctx.state().list();
  const auto n = static_cast<std::int64_t>(rules.size());
  if (from < 0 || to < 0 || from == to || from >= n || to >= n) co_return;
  Json moved = rules[static_cast<std::size_t>(from)];
  rules.erase(rules.begin() + from);
  rules.insert(rules.begin() + to, std::move(moved));
  co_await applyChange(ctx, renumbered(rules));
}

Task<void> onTapAddRule(RulesCtx ctx) {
  const std::size_t before = ctx.state().list().size();
  const RouteResult editor = shell::RouteNavigator::jump(ctx.navigator(), "/node/rules/editor");
  co_await editor.wait();
  co_await loadAndSetRules(ctx);
  if (ctx.mounted() && ctx.state().list().size() != before) restartProxyIfNeeded(ctx.runtime());
}

Task<void> onTapEditRule(Json tapped, RulesCtx ctx) {
  const std::string text = tapped.dump();
  const std::string path = "/node/rules/editor?rule_b64=" + core::crypto::base64UrlEncode(core::crypto::asBytes(text));
  const RouteResult editor = shell::RouteNavigator::jump(ctx.navigator(), path);
  co_await editor.wait();
  co_await loadAndSetRules(ctx);
  if (!ctx.mounted()) co_return;
  const std::string id = idOf(tapped);
  const auto reloaded = ctx.state().rules;
  for (const auto& rule : *reloaded) {
    if (idOf(rule) != id) continue;
    const auto on = [](const Json& r) {
      const Json& e = core::recordValue(r, "enabled");
      return !(e.is_boolean() && !e.get<bool>());
    };
    if (rule.dump() != text && (on(tapped) || on(rule))) restartProxyIfNeeded(ctx.runtime());
    break;
  }
}

Task<void> onTapTextEditor(RulesCtx ctx) {
  const Json before = ctx.state().list();
  if (!ctx.navigator()) co_return;
  const RouteResult editor = ctx.navigator()->push(RulesTextEditorPage::make(before));
  const std::optional<Json> result = co_await editor.wait();
  if (!result || !result->is_array()) co_return;
  const bool saved = co_await persistRules(*result);
  if (!saved) co_return;
  ctx.dispatch(RulesActionCreator::onSetRulesAction(*result));
  if (result->dump() != before.dump()) restartProxyIfNeeded(ctx.runtime());
}

void onInit(const RulesCtx& ctx) {
  auto& program = RulesProgramState::get();
  shell::BrightnessObserver::unregister(program.brightnessObserverHandle);
  program.brightnessObserverHandle.reset();
  if (Runtime* rt = ctx.runtime()) {
    program.brightnessObserverHandle = shell::BrightnessObserver::registerObserver(*rt, [ctx] {
      if (ctx.mounted()) ctx.dispatch(RulesAction::onUpdateUi());
    });
  }
  ctx.spawn(loadAndSetRules(ctx), "RulesAction.loadRules");
}

void onDispose(const RulesCtx& ctx) {
  auto& program = RulesProgramState::get();
  shell::BrightnessObserver::unregister(program.brightnessObserverHandle);
  program.brightnessObserverHandle.reset();
  if (auto s = ctx.current()) s->testDebounceTimer->cancel();
  // A restart still pending when the page closes does not happen.
  program.restartDebounceTimer.cancel();
  program.ruleTestGeneration++;
}

}  // namespace

Task<void> loadAndSetRules(RulesCtx ctx) {
  try {
    Json rules = co_await core::RuleStorage::loadRules();
    std::stable_sort(rules.begin(), rules.end(), [](const Json& a, const Json& b) {
      return core::recordIntMember(a, "order") < core::recordIntMember(b, "order");
    });
    ctx.dispatch(RulesActionCreator::onSetRulesAction(std::move(rules)));
    ctx.dispatch(RulesAction::masterSwitchRead(customRulesEnabled()));
  } catch (const std::exception& e) {
    log().log(std::string("loadAndSetRules error: ") + e.what());
    shell::Tools::showToast("规则列表加载失败，请稍后重试");
  }
}

Task<bool> persistRules(Json rules) {
  const bool saved = co_await core::RuleStorage::saveRules(std::move(rules));
  if (!saved) shell::Tools::showToast(core::RuleStorage::saveFailureMessage("规则保存失败，请重试或重启应用"));
  co_return saved;
}

void restartProxyIfNeeded(Runtime* runtime) {
  if (!runtime || !connectionRunning() || !customRulesEnabled()) return;
  const auto executor = runtime->executor();
  RulesProgramState::get().restartDebounceTimer.arm(executor, 650ms, [executor] {
    if (!connectionRunning()) return;
    log().log("规则变更，重启代理服务（合并后）");
    if (const auto& restart = RulesProgramState::get().restartProxy) return restart();
    core::spawnDetached(executor, proxy::ProxyService::restartProxy(), "restartProxy");
  });
}

void addListEffects(PageDef<RulesState>& def) {
  def.effect.then(lifecycle::init, [](const Action&, const RulesCtx& ctx) { onInit(ctx); })
      .then(lifecycle::dispose, [](const Action&, const RulesCtx& ctx) { onDispose(ctx); })
      .on(RulesAction::loadRules, [](RulesCtx ctx) { return loadAndSetRules(std::move(ctx)); })
      .consume(RulesAction::onUpdateUi,
               [](const RulesCtx& ctx) { ctx.dispatch(RulesAction::masterSwitchRead(customRulesEnabled())); })
      .on(RulesAction::toggleRule, onToggleRule)
      .on(RulesAction::deleteRule, onDeleteRule)
      .on(RulesAction::undoDeleteRule, onUndoDeleteRule)
      .on(RulesAction::reorderRules, onReorderRules)
      .on(RulesAction::tapAddRule, onTapAddRule)
      .on(RulesAction::tapEditRule, onTapEditRule)
      .on(RulesAction::tapTextEditor, onTapTextEditor);
}

}  // namespace zvk::screens::rules
