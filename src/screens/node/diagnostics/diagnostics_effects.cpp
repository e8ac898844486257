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

// ---- a fix or its undo, step by step ----

// One press of a fix or undo button: the fix, and the run and platform it
// belongs to, whatever happens to the screen's current run meanwhile.
struct FixPlan {
  std::string id;
  bool undo = false;
  std::shared_ptr<const troubleshoot::DiagFix> fix;
  std::shared_ptr<DiagnosticsWork> work;
  DiagnosticsRun current;
  std::shared_ptr<troubleshoot::DiagRun> run;
  bool wasConnected = false;
  bool reconnects = false;
  bool disturbs = false;
};

// What carrying the fix out gave.
struct FixOutcome {
  std::string message = kNotDone;
  bool success = false;
  bool requiresRestart = false;
};

// What followed it: the check again and a reconnect.
struct FixFollowUp {
  std::optional<DiagResult> recheck;
  std::optional<bool> connected;
};

// The fix of the pressed row (or the applied change to undo); none when the
// row has none any more.
std::optional<FixPlan> planFix(const DiagnosticsState& s, const FixPress& press) {
  FixPlan plan{.id = press.id, .undo = press.undo, .work = s.work};
  if (plan.undo) {
    if (auto it = plan.work->applied.find(plan.id); it != plan.work->applied.end()) plan.fix = it->second.fix;
  } else if (const CheckRow* row = s.run.row(plan.id)) {
    plan.fix = row->result.fix;
  }
  if (!plan.fix) return std::nullopt;
  plan.current = plan.work->current();
  plan.run = plan.current.run;
  return plan;
}

// The fix's own warning and the interruption, when there is anything to say:
// "继续" goes on. A connection that came up while the dialog was open is not disturbed.
Task<bool> confirmFix(const DiagCtx& ctx, const FixPlan& plan) {
  std::vector<std::string> lines;
  if (!plan.undo && plan.fix->confirmation && !plan.fix->confirmation->empty()) lines.push_back(*plan.fix->confirmation);
  if (plan.wasConnected && plan.disturbs) lines.emplace_back("当前连接可能短暂中断。");
  if (!lines.empty() && !co_await confirm(ctx, plan.undo ? "撤销修改" : plan.fix->title, joinLines(lines))) co_return false;
  if (gone(ctx, *plan.run) || ConnectionStateMachine::isTransitioning()) co_return false;
  co_return plan.wasConnected || !ConnectionStateMachine::isConnected() || !plan.disturbs;
}

Task<FixOutcome> undoChange(const FixPlan& plan) {
  FixOutcome out;
  auto it = plan.work->applied.find(plan.id);
  if (it == plan.work->applied.end() || !it->second.change.undo) {
    out.message = "未能恢复设置。设置可能已经改变，请重新检测。";
    co_return out;
  }
  try {
    // The undo keeps what it needs; the entry may be replaced meanwhile.
    auto undo = it->second.change.undo;
    if (co_await undo()) {
      plan.work->applied.erase(plan.id);
      out.message = "已恢复修改前的设置。";
      out.success = true;
    } else {
      out.message = "未能恢复设置。设置可能已经改变，请重新检测。";
    }
  } catch (...) {
    // Not carried out: the first message stays, and so does the undo entry.
  }
  co_return out;
}

Task<FixOutcome> applyChange(const FixPlan& plan) {
  FixOutcome out;
  try {
    if (auto change = co_await plan.fix->apply()) {
      out.success = change->ok;
      out.message = change->message;
      out.requiresRestart = change->requiresRestart;
      if (change->undo) plan.work->applied[plan.id] = {plan.fix, *change};
    }
  } catch (...) {
    // Not carried out: the first message and the failure stay.
  }
  co_return out;
}

std::string fixActionName(const FixPlan& plan) { return (plan.undo ? "undo_" : "") + plan.fix->action; }

// The port fix on W7 reports once, after the recheck that follows its reconnect.
bool portOnW7(const FixPlan& plan) { return !plan.undo && plan.fix->action == "port" && plan.id == "W7"; }

// The row checked again (after the reconnect when the fix asks for it), the
// reconnect, and the related rows; nullopt once the screen or the run is gone.
Task<std::optional<FixFollowUp>> followUp(const DiagCtx& ctx, const FixPlan& plan, const FixOutcome& outcome) {
  troubleshoot::DiagRun& run = *plan.run;
  FixFollowUp after;
  const bool recheckAfterReconnect = plan.fix->recheckAfterReconnect && plan.reconnects && outcome.success;
  if (!recheckAfterReconnect && !outcome.requiresRestart) {
    after.recheck = co_await run.recheck(plan.id);
    if (gone(ctx, run)) co_return std::nullopt;
  }
  if (outcome.success && plan.reconnects) {
    try {
      after.connected = plan.current.reconnect ? co_await plan.current.reconnect(plan.wasConnected) : false;
    } catch (...) {
      after.connected = false;
    }
    if (gone(ctx, run)) co_return std::nullopt;
  }
  if (recheckAfterReconnect) {
    after.recheck = co_await run.recheck(plan.id, true);
    if (gone(ctx, run)) co_return std::nullopt;
  }
  if (outcome.success && !outcome.requiresRestart) {
    for (const auto& related : plan.fix->relatedRechecks) {
      co_await run.recheck(related);
      if (gone(ctx, run)) co_return std::nullopt;
    }
  }
  co_return after;
}

void reportFollowUp(const FixPlan& plan, const FixOutcome& outcome, const FixFollowUp& after) {
  const std::string action = fixActionName(plan);
  std::string result = outcome.success ? "ok" : "failed";
  if (portOnW7(plan) && outcome.success)
    result = after.recheck && after.recheck->status == DiagStatus::normal ? "ok" : "failed";
  if (portOnW7(plan)) plan.run->report("fix", Json{{"action", action}, {"result", result}});
  Json report{{"action", action}, {"result", result}, {"recheck", after.recheck ? after.recheck->toReport(plan.id) : Json()}};
  if (after.connected) report["connected"] = *after.connected;
  plan.run->report("recheck", report);
}

// The row's message: what the fix said, the recheck's verdict, the reconnect's.
std::string fixMessage(const FixPlan& plan, const FixOutcome& outcome, const FixFollowUp& after) {
  std::vector<std::string> shown{outcome.message};
  if (after.recheck) {
    const RunView now = plan.work->snapshot();
    CheckRow row{.id = plan.id, .result = *after.recheck};
    if (const CheckRow* r = now.row(plan.id)) {
      row.advice = r->advice;
      row.affected = r->affected;
    }
    shown.push_back("复检结果：" + statusLabel(row) + "。");
  }
  if (after.connected) shown.emplace_back(*after.connected ? "已连接。" : "这次未能连接，请按检测建议继续处理。");
  return joinLines(shown);
}

Task<void> applyFix(FixPress press, DiagCtx ctx) {
  const DiagnosticsState s = live(ctx);
  if (!s.idle()) co_return;
  std::optional<FixPlan> found = planFix(s, press);
  if (!found) co_return;
  FixPlan plan = std::move(*found);
  if (ConnectionStateMachine::isTransitioning()) {
    setMessage(ctx, plan.id, "正在切换连接，请稍后再试。");
    co_return;
  }
  BusyScope busy(ctx);
  plan.wasConnected = ConnectionStateMachine::isConnected();
  plan.reconnects = plan.fix->reconnect && (!plan.undo || plan.fix->reconnectOnUndo);
  plan.disturbs = plan.reconnects || plan.fix->interrupts;
  if (!co_await confirmFix(ctx, plan)) co_return;

  const FixOutcome outcome = plan.undo ? co_await undoChange(plan) : co_await applyChange(plan);
  plan.work->publish();
  if (!portOnW7(plan)) plan.run->report("fix", Json{{"action", fixActionName(plan)}, {"result", outcome.success ? "ok" : "failed"}});
  if (gone(ctx, *plan.run)) co_return;

  const auto after = co_await followUp(ctx, plan, outcome);
  if (!after) co_return;
  reportFollowUp(plan, outcome, *after);
  setMessage(ctx, plan.id, fixMessage(plan, outcome, *after));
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
