// The rule list's effects: load, save, switch, delete and undo, reorder, and
// the rule editor and text editor round trips. Every change is shown at once,
// then saved; a failed save puts the stored list back on screen.
#include <algorithm>
#include <chrono>

#include "core/async/spawn.h"
#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "proxy/proxy_service.h"
#include "screens/node/rules/rule_pieces.h"
#include "screens/node/rules/rule_text_editor.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/home/scaffold_connection.h"
#include "shell/routes/navigation.h"
#include "shell/tools.h"

namespace zvk::screens::rules {

using namespace ui;
using namespace std::chrono_literals;

namespace {

core::Logger& log() { return core::Logger::get("/node/rules/effect"); }

std::string idOf(const Json& rule) { return core::field::text(rule, "id"); }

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
  ctx.dispatch(RulesAction::setRules(rules));
  const bool saved = co_await persistRules(std::move(rules));
  if (saved) {
    restartProxyIfNeeded(ctx);
  } else {
    co_await loadAndSetRules(ctx);
  }
}

Task<void> onToggleRule(std::string id, RulesCtx ctx) { co_await applyChange(ctx, toggledRules(ctx.state().list(), id)); }

Task<void> onDeleteRule(std::string id, RulesCtx ctx) {
  const Json snapshot = ctx.state().list();
  auto removal = withoutRule(snapshot, id);
  if (!removal) co_return;
  ctx.dispatch(RulesAction::setRules(removal->rules));
  const bool saved = co_await persistRules(std::move(removal->rules));
  if (!saved) {
    co_await loadAndSetRules(ctx);
    co_return;
  }
  ctx.dispatch(RulesAction::keepUndo(snapshot));
  restartProxyIfNeeded(ctx);
  if (ctx.mounted()) {
    showUndoOverlay(ctx.runtime(), [ctx] { ctx.dispatch(RulesAction::undoDeleteRule()); },
                    deletedMessage(removal->value));
  }
}

Task<void> onUndoDeleteRule(RulesCtx ctx) {
  if (!ctx.state().undoSnapshot) co_return;
  Json rules = *ctx.state().undoSnapshot;
  ctx.dispatch(RulesAction::keepUndo(Json()));
  ctx.dispatch(RulesAction::setRules(rules));
  const bool saved = co_await persistRules(std::move(rules));
  if (saved) {
    restartProxyIfNeeded(ctx);
    shell::Tools::showToast("已撤销删除");
  } else {
    co_await loadAndSetRules(ctx);
  }
}

Task<void> onReorderRules(Json move, RulesCtx ctx) {
  auto rules = movedRules(ctx.state().list(), move);
  if (!rules) co_return;
  co_await applyChange(ctx, std::move(*rules));
}

Task<void> onTapAddRule(RulesCtx ctx) {
  const std::size_t before = ctx.state().list().size();
  const RouteResult editor = shell::RouteNavigator::jump(ctx.navigator(), "/node/rules/editor");
  co_await editor.wait();
  co_await loadAndSetRules(ctx);
  if (ctx.mounted() && ctx.state().list().size() != before) restartProxyIfNeeded(ctx);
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
      const Json& e = core::field::member(r, "enabled");
      return !(e.is_boolean() && !e.get<bool>());
    };
    if (rule.dump() != text && (on(tapped) || on(rule))) restartProxyIfNeeded(ctx);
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
  ctx.dispatch(RulesAction::setRules(*result));
  if (result->dump() != before.dump()) restartProxyIfNeeded(ctx);
}

// The page's registration for brightness changes, from its mount to its dispose.
struct BrightnessWatch {
  std::shared_ptr<shell::BrightnessObserver> observer;
  ~BrightnessWatch() { shell::BrightnessObserver::unregister(observer); }
};

void onDispose(const RulesCtx& ctx) {
  auto s = ctx.current();
  if (!s) return;
  s->testDebounceTimer->cancel();
  // A restart still pending when the page closes does not happen; answers of
  // rule tests still running are dropped.
  s->work->restartDebounce.cancel();
  s->work->testGeneration++;
}

}  // namespace

Task<void> loadAndSetRules(RulesCtx ctx) {
  try {
    Json rules = co_await core::RuleStorage::loadRules();
    std::stable_sort(rules.begin(), rules.end(), [](const Json& a, const Json& b) {
      return core::field::integer(a, "order") < core::field::integer(b, "order");
    });
    ctx.dispatch(RulesAction::setRules(std::move(rules)));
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

void restartProxyIfNeeded(const RulesCtx& ctx) {
  Runtime* runtime = ctx.runtime();
  auto state = ctx.current();
  if (!runtime || !state || !connectionRunning() || !customRulesEnabled()) return;
  const auto executor = runtime->executor();
  state->work->restartDebounce.arm(executor, 650ms, [executor] {
    if (!connectionRunning()) return;
    log().log("规则变更，重启代理服务（合并后）");
    core::spawnDetached(executor, shell::ScaffoldConnection::get().restartProxy(), "restartProxy");
  });
}

Json toggledRules(const Json& rules, const std::string& id) {
  Json out = rules;
  for (auto& rule : out) {
    if (idOf(rule) != id) continue;
    rule["enabled"] = !core::field::isTrue(rule, "enabled");
    break;
  }
  return out;
}

std::optional<RuleRemoval> withoutRule(const Json& rules, const std::string& id) {
  if (!rules.is_array()) return std::nullopt;
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Json& r) { return idOf(r) == id; });
  if (it == rules.end()) return std::nullopt;
  Json rest = Json::array();
  for (auto r = rules.begin(); r != rules.end(); ++r) {
    if (r != it) rest.push_back(*r);
  }
  return RuleRemoval{renumbered(rest), it->is_object() ? it->value("value", Json()) : Json()};
}

std::optional<Json> movedRules(const Json& rules, const Json& move) {
  const auto index = [&](const char* key) -> std::int64_t {
    const Json& v = core::field::member(move, key);
    return v.is_number_integer() ? v.get<std::int64_t>() : -1;
  };
  const std::int64_t from = index("oldIndex");
  const std::int64_t to = index("newIndex");
  if (!rules.is_array()) return std::nullopt;
  const auto n = static_cast<std::int64_t>(rules.size());
  if (from < 0 || to < 0 || from == to || from >= n || to >= n) return std::nullopt;
  Json out = rules;
  Json moved = out[static_cast<std::size_t>(from)];
  out.erase(out.begin() + from);
  out.insert(out.begin() + to, std::move(moved));
  return renumbered(out);
}

void addListEffects(PageDef<RulesState>& def) {
  def.hold([](const RulesCtx& ctx) {
    auto watch = std::make_shared<BrightnessWatch>();
    if (Runtime* rt = ctx.runtime()) {
      watch->observer = shell::BrightnessObserver::registerObserver(*rt, [ctx] {
        if (ctx.mounted()) ctx.dispatch(RulesAction::onUpdateUi());
      });
    }
    return watch;
  });
  def.effect
      .then(lifecycle::init,
            [](const Action&, const RulesCtx& ctx) { ctx.spawn(loadAndSetRules(ctx), "RulesAction.loadRules"); })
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
