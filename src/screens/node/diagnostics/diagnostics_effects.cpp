// The troubleshooter's effects: the first run after the first frame, the
// restart, a fix or its undo with the confirmation, reports, reconnect and
// rechecks, and the recheck after manual steps. One at a time: `busy` blocks
// every other row action, the restart and leaving the screen.
#include <string>
#include <vector>

#include "proxy/connection_state_machine.h"
#include "screens/node/diagnostics/diagnostics_work.h"
#include "shell/theme.h"

namespace zvk::screens::diagnostics {

using namespace ui;
using proxy::ConnectionStateMachine;
using troubleshoot::DiagResult;
using troubleshoot::DiagStatus;

namespace {

constexpr const char* kNotDone = "修改未完成。请按上方步骤手动处理，或重新检测。";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

void setMessage(const DiagCtx& ctx, const std::string& id, std::optional<std::string> text) {
  ctx.dispatch(DiagnosticsAction::setMessage(Json{{"id", id}, {"text", text ? Json(*text) : Json()}}));
}

// Sets `busy` for its life; cleared only while the screen is still shown.
class BusyScope {
 public:
  explicit BusyScope(DiagCtx ctx) : ctx_(std::move(ctx)) { ctx_.dispatch(DiagnosticsAction::setBusy(true)); }
  ~BusyScope() { ctx_.dispatch(DiagnosticsAction::setBusy(false)); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  DiagCtx ctx_;
};

Element confirmDialog(const BuilderContext& d, const std::string& title, const std::string& body) {
  const shell::Look& look = shell::UiTheme::of(d.runtime());
  auto answer = [d](bool yes) { return [d, yes] { d.close(Json(yes)); }; };
  Element buttons = row(
      {expanded(button(text("取消", {.size = 14, .weight = 600, .color = look.brandAccent, .align = "center"}), answer(false),
                       {.variant = ButtonStyle::Variant::outlined, .border = Border{look.brandAccent, 1}, .radius = 8,
                        .minHeight = 38})
                    .withKey("confirm_cancel")),
       gap(12),
       expanded(button(text("继续", {.size = 14, .weight = 600, .color = look.onAccent, .align = "center"}), answer(true),
                       {.variant = ButtonStyle::Variant::filled, .fill = look.brandAccent, .radius = 8, .minHeight = 38})
                    .withKey("confirm_continue"))});
  return container({.maxWidth = 360, .padding = Insets{24, 22, 24, 20}, .margin = Insets::symmetric(28, 0),
                    .fill = look.dialogBackground, .radius = Corners::all(shell::corner::dialog)},
                   column({text(title, {.size = 17, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(12),
                           text(body, {.size = 14, .color = look.dialogContent}).withKey("confirm_text"), gap(20), std::move(buttons)},
                          {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey("diagnostics_confirm");
}

// "继续" yields true; "取消" or dismissing the dialog yields false.
Task<bool> confirm(const DiagCtx& ctx, std::string title, std::string body) {
  RouteNavigator* nav = ctx.navigator();
  if (!nav) co_return false;
  auto pending = nav->showDialog(
      [title, body](const BuilderContext& d) { return confirmDialog(d, title, body); }, {.animation = "fade"});
  const auto answer = co_await pending.wait();
  co_return answer && answer->is_boolean() && answer->get<bool>();
}

// The screen is gone, or the run closed or belongs to another account now.
bool gone(const DiagCtx& ctx, const troubleshoot::DiagRun& run) { return !ctx.mounted() || !run.current(); }

Task<void> startRun(std::shared_ptr<troubleshoot::DiagRun> run) { co_await run->start(); }

// The state with the run as it is now: what an effect decides on must not be
// a change behind.
DiagnosticsState live(const DiagCtx& ctx) {
  DiagnosticsState s = ctx.state();
  s.run = s.work->snapshot();
  return s;
}

void restart(const DiagCtx& ctx) {
  const DiagnosticsState s = live(ctx);
  if (s.busy || (s.run.checking() && s.run.current)) return;
  DiagnosticsWork& work = *s.work;
  // The undo buttons survive a new run of the same account only.
  if (!work.platformCurrent()) work.applied.clear();
  ctx.dispatch(DiagnosticsAction::clearMessages());
  work.renew();
  work.publish();
  ctx.spawn(startRun(work.run()), "diagnostics.run");
}

Task<void> applyFix(FixPress press, DiagCtx ctx) {
  const DiagnosticsState s = live(ctx);
  if (!s.idle()) co_return;
  std::shared_ptr<DiagnosticsWork> work = s.work;
  // This run and its platform, whatever happens to the screen's current run meanwhile.
  const DiagnosticsRun current = work->current();
  std::shared_ptr<troubleshoot::DiagRun> run = current.run;
  const std::string id = press.id;
  const bool undo = press.undo;
  std::shared_ptr<const troubleshoot::DiagFix> fix;
  if (undo) {
    if (auto it = work->applied.find(id); it != work->applied.end()) fix = it->second.fix;
  } else if (const CheckRow* row = s.run.row(id)) {
    fix = row->result.fix;
  }
  if (!fix) co_return;
  if (ConnectionStateMachine::isTransitioning()) {
    setMessage(ctx, id, "正在切换连接，请稍后再试。");
    co_return;
  }
  BusyScope busy(ctx);
  const bool wasConnected = ConnectionStateMachine::isConnected();
  const bool reconnects = fix->reconnect && (!undo || fix->reconnectOnUndo);
  const bool disturbs = reconnects || fix->interrupts;

  std::vector<std::string> lines;
  if (!undo && fix->confirmation && !fix->confirmation->empty()) lines.push_back(*fix->confirmation);
  if (wasConnected && disturbs) lines.emplace_back("当前连接可能短暂中断。");
  if (!lines.empty()) {
    const bool yes = co_await confirm(ctx, undo ? "撤销修改" : fix->title, joinLines(lines));
    if (!yes) co_return;
  }
  // A connection that came up while the dialog was open is not disturbed.
  if (gone(ctx, *run) || ConnectionStateMachine::isTransitioning()) co_return;
  if (!wasConnected && ConnectionStateMachine::isConnected() && disturbs) co_return;

  std::string message = kNotDone;
  bool success = false;
  bool requiresRestart = false;
  if (undo) {
    auto it = work->applied.find(id);
    if (it == work->applied.end() || !it->second.change.undo) {
      message = "未能恢复设置。设置可能已经改变，请重新检测。";
    } else {
      try {
        // The undo keeps what it needs; the entry may be replaced meanwhile.
        auto undoChange = it->second.change.undo;
        if (co_await undoChange()) {
          work->applied.erase(id);
          message = "已恢复修改前的设置。";
          success = true;
        } else {
          message = "未能恢复设置。设置可能已经改变，请重新检测。";
        }
      } catch (...) {
        // Not carried out: the first message stays, and so does the undo entry.
      }
    }
  } else {
    try {
      if (auto change = co_await fix->apply()) {
        success = change->ok;
        message = change->message;
        requiresRestart = change->requiresRestart;
        if (change->undo) work->applied[id] = {fix, *change};
      }
    } catch (...) {
      // Not carried out: the first message and the failure stay.
    }
  }
  work->publish();

  const std::string action = (undo ? "undo_" : "") + fix->action;
  // The port fix on W7 reports once, after the recheck that follows its reconnect.
  const bool portOnW7 = !undo && fix->action == "port" && id == "W7";
  if (!portOnW7) run->report("fix", Json{{"action", action}, {"result", success ? "ok" : "failed"}});
  if (gone(ctx, *run)) co_return;

  const bool recheckAfterReconnect = fix->recheckAfterReconnect && reconnects && success;
  std::optional<DiagResult> recheck;
  if (!recheckAfterReconnect && !requiresRestart) {
    recheck = co_await run->recheck(id);
    if (gone(ctx, *run)) co_return;
  }
  std::optional<bool> connected;
  if (success && reconnects) {
    try {
      connected = current.reconnect ? co_await current.reconnect(wasConnected) : false;
    } catch (...) {
      connected = false;
    }
    if (gone(ctx, *run)) co_return;
  }
  if (recheckAfterReconnect) {
    recheck = co_await run->recheck(id, true);
    if (gone(ctx, *run)) co_return;
  }
  if (success && !requiresRestart) {
    for (const auto& related : fix->relatedRechecks) {
      co_await run->recheck(related);
      if (gone(ctx, *run)) co_return;
    }
  }

  std::string result = success ? "ok" : "failed";
  if (portOnW7 && success) result = recheck && recheck->status == DiagStatus::normal ? "ok" : "failed";
  if (portOnW7) run->report("fix", Json{{"action", action}, {"result", result}});
  Json report{{"action", action}, {"result", result}, {"recheck", recheck ? recheck->toReport(id) : Json()}};
  if (connected) report["connected"] = *connected;
  run->report("recheck", report);

  std::vector<std::string> shown{message};
  if (recheck) {
    const RunView now = work->snapshot();
    CheckRow row{.id = id, .result = *recheck};
    if (const CheckRow* r = now.row(id)) {
      row.advice = r->advice;
      row.affected = r->affected;
    }
    shown.push_back("复检结果：" + statusLabel(row) + "。");
  }
  if (connected) shown.emplace_back(*connected ? "已连接。" : "这次未能连接，请按检测建议继续处理。");
  setMessage(ctx, id, joinLines(shown));
}

Task<void> recheckAfterGuidance(std::string id, DiagCtx ctx) {
  const DiagnosticsState s = live(ctx);
  if (!s.idle() || ConnectionStateMachine::isTransitioning()) co_return;
  std::shared_ptr<troubleshoot::DiagRun> run = s.work->run();
  BusyScope busy(ctx);
  setMessage(ctx, id, std::nullopt);
  // An error of the recheck clears busy (the scope) and goes on to the caller.
  auto result = co_await run->recheck(id);
  if (result && run->current()) {
    run->report("recheck", Json{{"action", "manual_guidance"}, {"recheck", result->toReport(id)}});
  }
}

}  // namespace

void addDiagnosticsEffects(PageDef<DiagnosticsState>& def) {
  def.effect
      .then(lifecycle::build,
            [](const Action&, const DiagCtx& ctx) {
              // The first run starts after the first frame, while the screen is still shown.
              auto work = ctx.state().work;
              if (work->firstStarted) return;
              work->firstStarted = true;
              ctx.spawn(startRun(work->run()), "diagnostics.run");
            })
      .then(lifecycle::resume, [](const Action&, const DiagCtx& ctx) { ctx.state().work->publish(); })
      .consume(DiagnosticsAction::restart, [](const DiagCtx& ctx) { restart(ctx); })
      .on(DiagnosticsAction::fix, applyFix)
      .on(DiagnosticsAction::recheckAfterGuidance, recheckAfterGuidance);
}

}  // namespace zvk::screens::diagnostics
