// The troubleshooter screen on the screen harness, over a run of scripted
// checks: what the rows and the summary show, the restart, the fixes with
// their confirmations, reports, reconnects and rechecks, the guided recheck,
// and a fix whose runner never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/api.h"
#include "core/async/clock.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "screens/testing/screen_harness.h"
#include "runner/channels.h"
#include "troubleshoot/checks/windows_checks.h"
#include "troubleshoot/engine/diag_run.h"
#include "troubleshoot/platform/windows_diag_platform.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::diagnostics {
namespace {

using appdata::ProxyConnectionState;
using testing::ScreenHarness;
using troubleshoot::DiagChange;
using troubleshoot::DiagContextPtr;
using troubleshoot::DiagFix;
using troubleshoot::DiagResult;
using troubleshoot::DiagStatus;
using troubleshoot::WindowsCheck;
using ui::Finder;
using namespace std::chrono_literals;

// Sets only the status, conclusion and fix. The evidence keeps its default, which the expected
// reports below show as an empty object.
DiagResult result(DiagStatus status, std::string conclusion, std::shared_ptr<const DiagFix> fix = nullptr) {
  DiagResult r;
  r.status = status;
  r.conclusion = std::move(conclusion);
  r.fix = std::move(fix);
  return r;
}

// A fix whose apply and undo are scripted and counted.
struct FixScript {
  // Nullopt makes the apply answer nothing, which applyChange treats as not carried out, keeping
  // its default message and failure.
  std::optional<DiagChange> change = DiagChange{.message = "已修复。", .ok = true};
  // Adds an undo to the change that the apply returns; it has no effect when `change` is nullopt.
  bool undoable = true;
  // Read when the undo runs, so a test can alter the answer between two presses.
  bool undoAnswer = true;
  // Raised as the apply starts, before its wait, so a fix still waiting counts already.
  int applied = 0;
  int undone = 0;
  // The apply waits this long on the virtual clock.
  core::Clock::Ms takes{0};
};

// The screen over scripted checks: each check's next results in turn (the
// last one repeats), a delay per check, reports and reconnects recorded.
class World {
 public:
  ScreenHarness h;
  std::vector<Json> reports;
  // One entry for each run created, so its size also counts the runs: the opening one and each
  // restart that was accepted.
  std::vector<std::string> triggers;
  // The wasConnected argument of each reconnect, so its size is the number of reconnects asked
  // for.
  std::vector<bool> reconnects;
  bool reconnectAnswer = true;
  std::map<std::string, std::vector<DiagResult>> script;
  std::map<std::string, core::Clock::Ms> delays;
  // Totals over the life of the World: a restart does not reset them, and the opening run accounts
  // for the first execution of each check.
  std::map<std::string, int> executions;
  // Keyed by action, not by row. Tests reach in here to change a script after its fix was made.
  std::map<std::string, std::shared_ptr<FixScript>> fixes;
  // The checks of every run, in order.
  std::vector<std::pair<std::string, std::string>> checks{
      {"W5", "电脑内部通信"}, {"W6", "与加速程序通信"}, {"W7", "加速程序使用的端口"}, {"W9", "Windows 代理设置"}};

  World() {
    // The token comes first because a run's platform is tied to the account that is signed in when
    // it is made.
    api::Api::setUserToken("token-a");
    // Each check passes unless a test replaces its entry, so a test lists only the rows it is
    // about.
    for (const auto& [id, title] : checks) script[id] = {result(DiagStatus::normal, title + "正常。")};
  }
  // The token is global and would otherwise carry over into the next test.
  ~World() { api::Api::setUserToken(""); }

  // A fix of this action, its flags as the checks set them.
  std::shared_ptr<const DiagFix> fix(const std::string& action, std::string title, DiagFix flags = {}) {
    // The map and the closures share one script, so later changes through `fixes` reach a fix that
    // is already on a row. A second fix of the same action gets a new script, and the older fix
    // keeps its own.
    auto s = fixes[action] = std::make_shared<FixScript>();
    // Action, title and apply are overwritten below, so `flags` matters only for the other
    // members, such as the confirmation, the reconnect flags and the related rechecks.
    DiagFix f = std::move(flags);
    f.action = action;
    f.title = std::move(title);
    f.apply = [s]() -> Task<std::optional<DiagChange>> {
      s->applied++;
      // Without a wait the apply does not suspend here, which lets tests look at the outcome soon
      // after the tap.
      if (s->takes.count() > 0) co_await core::Clock::current().sleep(s->takes);
      // A copy, taken after the wait: the undo goes onto the copy, and a `change` replaced during
      // the wait is the one returned.
      auto change = s->change;
      if (change && s->undoable) {
        // A lambda coroutine reads its captures from the closure, not from its own frame, so the
        // closure has to live until the task ends. undoChange awaits on its own copy of the undo,
        // which stays alive even if the applied entry is replaced.
        change->undo = [s]() -> Task<bool> {
          s->undone++;
          co_return s->undoAnswer;
        };
      }
      co_return change;
    };
    return std::make_shared<const DiagFix>(std::move(f));
  }

  // The closures hold `this`, so the World must outlive every run made from this setup.
  DiagnosticsSetup setup() {
    DiagnosticsSetup s;
    s.newRun = [this](asio::any_io_executor executor, const std::string& trigger, std::function<void()> onChange) {
      triggers.push_back(trigger);
      // Built anew for each run from `checks`, while results and delays are looked up only when a
      // check executes. A restarted run therefore goes on in the script where the last one
      // stopped.
      std::vector<WindowsCheck> list;
      for (const auto& [id, title] : checks) {
        list.push_back(WindowsCheck{id, title, {}, [this, id](DiagContextPtr) -> Task<DiagResult> {
                                      // Counted before the delay, so a check that is still
                                      // sleeping is already included in `executions`.
                                      const int n = executions[id]++;
                                      if (auto d = delays.find(id); d != delays.end()) {
                                        co_await core::Clock::current().sleep(d->second);
                                      }
                                      const auto& results = script[id];
                                      // Execution numbers start at 0: with two results, execution
                                      // 0 takes the first and executions 1, 2 and later take the
                                      // second. The list must not be empty, since size() - 1 would
                                      // wrap around.
                                      co_return results[std::min<std::size_t>(n, results.size() - 1)];
                                    }});
      }
      return testing::troubleshooterRun(
          std::move(executor), trigger, std::move(onChange), std::move(list),
          [this](Json payload) -> Task<void> {
            reports.push_back(std::move(payload));
            co_return;
          },
          [this](bool wasConnected) -> Task<bool> {
            // Only records and answers. The harness's connection state stays what setConnection
            // made it, so a successful reconnect here does not turn the screen to connected.
            reconnects.push_back(wasConnected);
            co_return reconnectAnswer;
          });
    };
    return s;
  }

  void open(const std::string& path = "/node/diagnostics") { open(path, setup()); }
  void open(const std::string& path, DiagnosticsSetup s) {
    // The route has to be defined before h.open goes to it below.
    h.d().nav().define("/node/diagnostics", ClientDiagnosticsPage::factory(std::move(s)));
    // Over another page, so that back has somewhere to go.
    h.d().mount(ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("首页"); }));
    h.open(path);
  }
  // Opens the screen and lets the run finish.
  void openFinished(ProxyConnectionState state = ProxyConnectionState::disconnected) {
    // Set before opening because the first state reads the connection while it is being built.
    h.setConnection(state);
    open();
    // Virtual time, so nothing really waits; 10 s is beyond the longest check delay scripted in
    // these tests, 5 s.
    h.d().advance(10s);
  }

  std::string summary() { return h.d().find(Finder::key("diagnostics_summary")).prop<std::string>("text", ""); }
  std::string status(const std::string& id) {
    return h.d().find(Finder::key("status_" + id)).prop<std::string>("text", "");
  }
  std::string message(const std::string& id) {
    const Finder f = Finder::key("message_" + id);
    // A row without a message has no such element, so its existence is asked first and "" stands
    // for no message.
    return h.d().exists(f) ? h.d().find(f).prop<std::string>("text", "") : "";
  }
  // A missing `disabled` property counts as enabled.
  bool enabled(const std::string& key) { return !h.d().find(Finder::key(key)).prop<bool>("disabled", false); }
  // The reasons of the reports sent so far, and their fix maps.
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.value("reason", ""));
    return out;
  }
  // An index past the last report throws and fails the test, while a report without a fix map,
  // such as a detection, gives null.
  Json fixOf(std::size_t i) const { return reports.at(i)["context"].value("fix", Json()); }
  std::string dialogText() {
    // No open dialog gives "", so callers that expect a dialog also check that it exists.
    if (!h.d().exists(Finder::key("confirm_text"))) return "";
    return h.d().find(Finder::key("confirm_text")).prop<std::string>("text", "");
  }
};

TEST(Diagnostics, TheTriggerComesFromTheRouteQuery) {
  struct Case {
    const char* path;
    const char* trigger;
  };
  // The comparison is exact, so upper case and an empty value fall back to "probe_button". The
  // last two cases repeat the key in both orders to pin down that the first value decides.
  const Case cases[] = {
      {"/node/diagnostics?trigger=fail_toast", "fail_toast"},
      {"/node/diagnostics?trigger=probe_button", "probe_button"},
      {"/node/diagnostics?trigger=FAIL_TOAST", "probe_button"},
      {"/node/diagnostics?trigger=", "probe_button"},
      {"/node/diagnostics", "probe_button"},
      {"/node/diagnostics?trigger=fail_toast&trigger=probe_button", "fail_toast"},
      {"/node/diagnostics?trigger=probe_button&trigger=fail_toast", "probe_button"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new World for each case starts with empty lists, so the assertions can compare whole
    // vectors.
    World w;
    w.open(c.path);
    w.h.d().advance(10s);
    ASSERT_EQ(w.triggers, std::vector<std::string>{c.trigger});
    // A finished run sends one detection report, and this one carries the trigger that the run was
    // given.
    ASSERT_EQ(w.reasons(), std::vector<std::string>{"detection"});
    EXPECT_EQ(w.reports[0]["context"]["trigger"], c.trigger);
  }
}

TEST(Diagnostics, RowsAndSummaryFollowTheRun) {
  World w;
  // W6 alone sleeps. The other three finish meanwhile, giving 3 of 4, which shows that W7 and W9
  // do not wait for the row before them.
  w.delays["W6"] = 3s;
  w.script["W7"] = {result(DiagStatus::abnormal, "加速程序需要的端口被其他程序占用了。")};
  w.script["W9"] = {result(DiagStatus::skipped, "暂时无法读取 Windows 代理设置。")};
  w.h.setConnection(ProxyConnectionState::disconnected);
  w.open();
  // Before the first frame's run has moved, and while W6 still runs.
  EXPECT_EQ(w.summary(), "正在检查电脑和连接。");
  EXPECT_EQ(w.status("W6"), "正在检测");
  EXPECT_EQ(w.status("W5"), "正常");
  EXPECT_TRUE(w.h.d().exists(Finder::text("已完成 3 / 4 项")));
  // Exactly the delay of W6, so the last row completes and the summary moves on from its checking
  // text.
  w.h.d().advance(3s);
  EXPECT_TRUE(w.h.d().exists(Finder::text("已完成 4 / 4 项")));
  EXPECT_EQ(w.status("W7"), "异常");
  EXPECT_EQ(w.status("W9"), "跳过");
  // W7 is the main finding, so its conclusion comes first. The skipped W9 adds its title in a
  // second line and is not called a problem.
  EXPECT_EQ(w.summary(), "加速程序需要的端口被其他程序占用了。\n部分项目无法检测（Windows 代理设置）。");
}

TEST(Diagnostics, SummaryWithoutAMainFinding) {
  struct Case {
    const char* what;
    ProxyConnectionState state;
    DiagStatus w9;
    const char* summary;
  };
  // W5, W6 and W7 stay normal, so W9 and the connection decide. A time-out sets `problem` and
  // gives the first text; without a problem, `connected` chooses between the other two.
  const Case cases[] = {
      {"a time-out is a problem", ProxyConnectionState::disconnected, DiagStatus::timeout,
       "还无法确定连接失败的原因。请查看下方建议。"},
      {"connected, nothing found", ProxyConnectionState::connected, DiagStatus::normal, "已完成的检查未发现连接故障。"},
      {"disconnected, nothing found", ProxyConnectionState::disconnected, DiagStatus::normal,
       "已完成的检查未发现故障。请尝试连接，再检查外网访问。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.script["W9"] = {result(c.w9, "")};
    w.openFinished(c.state);
    EXPECT_EQ(w.summary(), c.summary);
  }
}

TEST(Diagnostics, RestartIsIgnoredWhileCheckingAndAfterAnAccountSwitchForgetsTheUndo) {
  World w;
  w.script["W9"] = {result(DiagStatus::abnormal, "Windows 还没使用本应用的代理，浏览器可能打不开网页。",
                           w.fix("proxy", "一键修复 Windows 代理"))};
  // Keeps the opening run checking after open() returns, so that the restart button can be seen
  // disabled; the advance by the same 5 s finishes the run.
  w.delays["W6"] = 5s;
  w.open();
  EXPECT_FALSE(w.enabled("diagnostics_restart")) << "while checking";
  w.h.d().advance(5s);

  // Applied (nothing to confirm), then a restart of the same account keeps the undo button.
  w.h.d().tap(Finder::key("fix_W9"));
  // The fix has no confirmation, interruption or reconnect flag, so confirmFix has no line to show
  // and the tap alone applies it.
  ASSERT_TRUE(w.h.d().exists(Finder::key("undo_W9")));
  w.h.d().tap(Finder::key("diagnostics_restart"));
  w.h.d().advance(10s);
  // The opening run and this restart. The tap refused by the disabled button state is only checked
  // through `enabled`, not pressed.
  EXPECT_EQ(w.triggers.size(), 2u);
  EXPECT_TRUE(w.h.d().exists(Finder::key("undo_W9"))) << "same account";

  // Another account: stale, row buttons off, restart on; the new run has no undo.
  api::Api::setUserToken("token-b");
  w.h.setUser(Json{{"user_id", 2}});
  EXPECT_EQ(w.summary(), "账号已变更，请重新检测。");
  EXPECT_FALSE(w.enabled("fix_W9"));
  EXPECT_FALSE(w.enabled("undo_W9"));
  ASSERT_TRUE(w.enabled("diagnostics_restart"));
  // The fix and the earlier runs have sent reports already, so only the difference after this
  // restart tells what the new run sent.
  const auto sent = w.reports.size();
  w.h.d().tap(Finder::key("diagnostics_restart"));
  w.h.d().advance(10s);
  EXPECT_EQ(w.triggers.size(), 3u);
  // restart() clears the applied changes when the platform is no longer that of the signed-in
  // account, which removes the button.
  EXPECT_FALSE(w.h.d().exists(Finder::key("undo_W9")));
  EXPECT_TRUE(w.enabled("fix_W9"));
  EXPECT_EQ(w.reports.size(), sent + 1) << "the new run's detection, nothing from the stale one";
}

TEST(Diagnostics, ConfirmationTexts) {
  struct Case {
    const char* what;
    ProxyConnectionState state;
    const char* action;
    DiagFix flags;
    bool undo;
    const char* title;  // none: no dialog
    const char* text;
  };
  // Reconnects after the fix but not after its undo, so the undo does not disturb the connection
  // and needs no dialog, even while connected.
  const DiagFix proxy{.confirmation = "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。", .reconnect = true};
  // Has no confirmation of its own, so a dialog can come only from the interruption line, and that
  // line needs a connection.
  const DiagFix port{.interrupts = true, .reconnect = true, .reconnectOnUndo = true, .recheckAfterReconnect = true};
  // Interrupts as well, but the case below is disconnected, so only its own text is expected.
  const DiagFix winsock{.confirmation = "请先保存工作。按 Windows 提示确认网络重置，完成后需要重启电脑。", .interrupts = true};
  const Case cases[] = {
      {"proxy fix while connected: two lines", ProxyConnectionState::connected, "proxy", proxy, false,
       "一键修复 Windows 代理", "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。\n当前连接可能短暂中断。"},
      {"proxy fix while disconnected", ProxyConnectionState::disconnected, "proxy", proxy, false, "一键修复 Windows 代理",
       "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。"},
      {"proxy undo asks nothing", ProxyConnectionState::connected, "proxy", proxy, true, nullptr, ""},
      {"port fix while disconnected asks nothing", ProxyConnectionState::disconnected, "port", port, false, nullptr, ""},
      {"port undo while connected", ProxyConnectionState::connected, "port", port, true, "撤销修改", "当前连接可能短暂中断。"},
      {"winsock while disconnected", ProxyConnectionState::disconnected, "winsock", winsock, false, "网络重置",
       "请先保存工作。按 Windows 提示确认网络重置，完成后需要重启电脑。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // For an undo the fix gets a title other than "撤销修改", so finding that title proves it belongs
    // to the undo's dialog.
    auto fix = w.fix(c.action, c.undo ? "一键" : (c.title ? c.title : "一键"), c.flags);
    w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。", fix)};
    w.openFinished(c.state);
    if (c.undo) {
      // An undo needs an applied change, so the fix is carried out first, through its own dialog
      // when it shows one.
      w.h.d().tap(Finder::key("fix_W9"));
      if (w.h.d().exists(Finder::key("confirm_continue"))) w.h.d().tap(Finder::key("confirm_continue"));
      w.h.d().pump();
      ASSERT_TRUE(w.h.d().exists(Finder::key("undo_W9")));
      w.h.d().tap(Finder::key("undo_W9"));
    } else {
      w.h.d().tap(Finder::key("fix_W9"));
    }
    // No title means that no dialog is expected, and the text of the case is not looked at.
    if (!c.title) {
      EXPECT_FALSE(w.h.d().exists(Finder::key("diagnostics_confirm")));
      continue;
    }
    ASSERT_TRUE(w.h.d().exists(Finder::key("diagnostics_confirm")));
    EXPECT_TRUE(w.h.d().exists(Finder::text(c.title)));
    EXPECT_EQ(w.dialogText(), c.text);
  }
}

TEST(Diagnostics, CancellingTheConfirmationSendsAndChangesNothing) {
  // The button closes the dialog with false, while dismissing gives no answer of true. confirm()
  // turns both into a refusal.
  for (const bool dismiss : {false, true}) {
    SCOPED_TRACE(dismiss ? "dismissed" : "取消");
    World w;
    w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。",
                             w.fix("proxy", "一键修复 Windows 代理", {.confirmation = "会更改当前 Windows 用户的代理设置。"}))};
    w.openFinished();
    w.h.d().tap(Finder::key("fix_W9"));
    if (dismiss) w.h.d().dismiss();
    else w.h.d().tap(Finder::key("confirm_cancel"));
    w.h.d().pump();
    // The fix report is sent only after the change was tried, so a refusal leaves the opening
    // run's detection as the sole report.
    EXPECT_EQ(w.reasons(), std::vector<std::string>{"detection"});
    EXPECT_EQ(w.fixes["proxy"]->applied, 0);
    EXPECT_EQ(w.message("W9"), "");
    EXPECT_TRUE(w.enabled("fix_W9")) << "not busy";
    EXPECT_EQ(w.executions["W9"], 1) << "no recheck";
  }
}

// What a fix sends and shows, from its flags, its change and the reconnect.
TEST(Diagnostics, FixReportsRechecksAndMessages) {
  struct Case {
    const char* what;
    std::string id;
    const char* action;
    DiagFix flags;
    std::optional<DiagChange> change;
    bool reconnectAnswer;
    // The status of every execution after the first one, for the row that is fixed.
    DiagStatus recheckStatus;
    std::vector<Json> fixMaps;  // "fix" then "recheck"
    int reconnects;
    // Totals that include the opening run: a row that is never rechecked stands at 1.
    std::map<std::string, int> executions;
    const char* message;
  };
  const DiagFix port{.interrupts = true, .reconnect = true, .reconnectOnUndo = true, .recheckAfterReconnect = true};
  // W6 names itself among its related rows, so a successful fix executes it three times: in the
  // opening run, after the reconnect and as a related row. W9 comes to two.
  const DiagFix reconnect{.reconnect = true, .reconnectOnUndo = true, .recheckAfterReconnect = true,
                          .relatedRechecks = {"W6", "W9"}};
  // Without a reconnect flag the expected number of reconnects is 0, although the fix succeeds.
  const DiagFix winsock{.interrupts = true};
  const Json normalW7{{"id", "W7"}, {"status", "normal"}, {"evidence", Json::object()}, {"conclusion", "端口正常。"}};
  const Json abnormalW7{{"id", "W7"}, {"status", "abnormal"}, {"evidence", Json::object()}, {"conclusion", "端口仍被占用。"}};
  // The executions follow followUp. The port fix skips the immediate recheck and makes one after
  // the reconnect, so W7 has 2. A change that requires a restart skips all rechecks, so W5 has 1.
  // A fix not carried out is rechecked at once, without reconnect or related rows, so W6 has 2 and
  // W9 has 1.
  const Case cases[] = {
      {"port on W7: one fix report after the recheck that follows the reconnect", "W7", "port", port,
       DiagChange{.message = "已保存新的端口。", .ok = true}, true, DiagStatus::normal,
       {Json{{"action", "port"}, {"result", "ok"}},
        Json{{"action", "port"}, {"result", "ok"}, {"recheck", normalW7}, {"connected", true}}},
       1, {{"W7", 2}}, "已保存新的端口。\n复检结果：正常。\n已连接。"},
      {"port on W7 still abnormal: failed", "W7", "port", port, DiagChange{.message = "已保存新的端口。", .ok = true}, false,
       DiagStatus::abnormal,
       {Json{{"action", "port"}, {"result", "failed"}},
        Json{{"action", "port"}, {"result", "failed"}, {"recheck", abnormalW7}, {"connected", false}}},
       1, {{"W7", 2}}, "已保存新的端口。\n复检结果：异常。\n这次未能连接，请按检测建议继续处理。"},
      {"winsock needs a restart: no recheck", "W5", "winsock", winsock,
       DiagChange{.message = "Windows 网络组件已重置。请重启电脑，再回来重新检测。", .ok = true, .requiresRestart = true},
       true, DiagStatus::normal,
       {Json{{"action", "winsock"}, {"result", "ok"}}, Json{{"action", "winsock"}, {"result", "ok"}, {"recheck", nullptr}}},
       0, {{"W5", 1}}, "Windows 网络组件已重置。请重启电脑，再回来重新检测。"},
      {"not carried out: failed, rechecked, no reconnect", "W6", "reconnect", reconnect, std::nullopt, true,
       DiagStatus::abnormal,
       {Json{{"action", "reconnect"}, {"result", "failed"}},
        Json{{"action", "reconnect"},
             {"result", "failed"},
             {"recheck", Json{{"id", "W6"}, {"status", "abnormal"}, {"evidence", Json::object()}, {"conclusion", "仍然不通。"}}}}},
       0, {{"W6", 2}, {"W9", 1}}, "修改未完成。请按上方步骤手动处理，或重新检测。\n复检结果：异常。"},
      {"reconnect: the row after it, then the related rows", "W6", "reconnect", reconnect,
       DiagChange{.message = "残留进程已清理。", .ok = true}, true, DiagStatus::normal,
       {Json{{"action", "reconnect"}, {"result", "ok"}},
        Json{{"action", "reconnect"},
             {"result", "ok"},
             {"recheck", Json{{"id", "W6"}, {"status", "normal"}, {"evidence", Json::object()}, {"conclusion", "通了。"}}},
             {"connected", true}}},
       1, {{"W6", 3}, {"W9", 2}}, "残留进程已清理。\n复检结果：正常。\n已连接。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.reconnectAnswer = c.reconnectAnswer;
    auto fix = w.fix(c.action, "一键修复", c.flags);
    // Replaced after the fix was built, which works because the apply reads the shared script when
    // it runs.
    w.fixes[c.action]->change = c.change;
    // The conclusions must match those in the expected recheck maps above, which are compared
    // whole.
    const char* again = c.id == "W7" ? (c.recheckStatus == DiagStatus::normal ? "端口正常。" : "端口仍被占用。")
                                     : (c.recheckStatus == DiagStatus::normal ? "通了。" : "仍然不通。");
    // The second result carries no fix, so the row loses its fix after the recheck. The follow-up
    // still goes on, because the plan holds the fix it started with.
    w.script[c.id] = {result(DiagStatus::abnormal, "发现问题。", fix), result(c.recheckStatus, again)};
    w.openFinished();
    w.h.d().tap(Finder::key("fix_" + c.id));
    w.h.d().advance(1s);
    // The same order holds for the port fix on W7, whose fix report waits for the recheck: both
    // are then sent together, the fix first.
    ASSERT_EQ(w.reasons(), (std::vector<std::string>{"detection", "fix", "recheck"}));
    // Index 0 is the opening run's detection, so the fix is at 1 and the recheck at 2.
    EXPECT_EQ(w.fixOf(1), c.fixMaps[0]);
    EXPECT_EQ(w.fixOf(2), c.fixMaps[1]);
    EXPECT_EQ(static_cast<int>(w.reconnects.size()), c.reconnects);
    for (const auto& [id, n] : c.executions) EXPECT_EQ(w.executions[id], n) << id;
    EXPECT_EQ(w.message(c.id), c.message);
    EXPECT_TRUE(w.enabled("diagnostics_restart")) << "no longer busy";
  }
}

// An undo that fails keeps its entry; one that works removes it. The proxy's
// undo does not reconnect.
TEST(Diagnostics, AnUndoKeepsItsButtonUntilItWorks) {
  World w;
  w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。",
                           w.fix("proxy", "一键修复 Windows 代理", {.reconnect = true}))};
  w.reconnectAnswer = true;
  w.openFinished();
  w.h.d().tap(Finder::key("fix_W9"));
  ASSERT_EQ(w.reconnects.size(), 1u);
  // The undo stored with the applied change reads this through the shared script, so the next
  // press fails without a new fix.
  w.fixes["proxy"]->undoAnswer = false;
  w.h.d().tap(Finder::key("undo_W9"));
  // A failed undo is still followed by a recheck. W9 has one scripted result, which repeats, so
  // the row stays abnormal here and after the successful undo.
  EXPECT_EQ(w.message("W9"), "未能恢复设置。设置可能已经改变，请重新检测。\n复检结果：异常。");
  EXPECT_TRUE(w.h.d().exists(Finder::key("undo_W9")));
  w.fixes["proxy"]->undoAnswer = true;
  w.h.d().tap(Finder::key("undo_W9"));
  EXPECT_EQ(w.message("W9"), "已恢复修改前的设置。\n复检结果：异常。");
  EXPECT_FALSE(w.h.d().exists(Finder::key("undo_W9")));
  EXPECT_EQ(w.fixes["proxy"]->undone, 2);
  // The fix sets `reconnect` but not `reconnectOnUndo`, so the one reconnect is that of the fix
  // itself.
  EXPECT_EQ(w.reconnects.size(), 1u) << "no reconnect after the proxy's undo";
  // One detection and two reports, fix and recheck, for each of three presses: 1 + 3 * 2 = 7. The
  // failed undo is at 3 and 4, the successful one at 5 and 6.
  ASSERT_EQ(w.reports.size(), 7u);
  EXPECT_EQ(w.fixOf(3), (Json{{"action", "undo_proxy"}, {"result", "failed"}}));
  EXPECT_EQ(w.fixOf(5), (Json{{"action", "undo_proxy"}, {"result", "ok"}}));
}

TEST(Diagnostics, AGuidedRecheckOfW6ReportsItsNewEntry) {
  World w;
  DiagResult refused = result(DiagStatus::abnormal, "加速程序没有响应。");
  // Lets the row offer the guided recheck. With no fix beside it, that button is the filled one.
  refused.guidanceRecheck = true;
  refused.evidence = Json{{"socket_error", 10061}};
  DiagResult passes = result(DiagStatus::normal, "加速程序可以正常通信。");
  passes.evidence = Json{{"socket_error", 0}};
  w.script["W6"] = {refused, passes};
  w.openFinished();
  ASSERT_EQ(w.status("W6"), "异常");
  EXPECT_EQ(w.h.d().find(Finder::key("guided_W6")).prop<std::string>("variant", ""), "filled") << "no fix on the row";
  w.h.d().tap(Finder::key("guided_W6"));
  w.h.d().pump();
  EXPECT_EQ(w.status("W6"), "正常");
  // Manual steps change nothing through the app, so no fix report comes before the recheck.
  ASSERT_EQ(w.reasons(), (std::vector<std::string>{"detection", "recheck"}));
  EXPECT_EQ(w.fixOf(1), (Json{{"action", "manual_guidance"},
                              {"recheck", Json{{"id", "W6"}, {"status", "normal"}, {"evidence", {{"socket_error", 0}}},
                                               {"conclusion", "加速程序可以正常通信。"}}}}));
  // Index 1 is W6, the second entry in `checks`.
  EXPECT_EQ(w.reports[1]["context"]["checks"][1]["status"], "normal") << "the report shows the state after the recheck";
}

TEST(Diagnostics, AFixDuringATransitionOnlySaysSo) {
  World w;
  w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。", w.fix("proxy", "一键修复 Windows 代理"))};
  w.openFinished();
  // Changed only after the run has finished, so the row's button is enabled and the tap reaches
  // applyFix, which stops at the transition before a dialog opens or `busy` is set.
  w.h.setConnection(ProxyConnectionState::connecting);
  w.h.d().tap(Finder::key("fix_W9"));
  w.h.d().pump();
  EXPECT_EQ(w.message("W9"), "正在切换连接，请稍后再试。");
  EXPECT_FALSE(w.h.d().exists(Finder::key("diagnostics_confirm")));
  EXPECT_EQ(w.fixes["proxy"]->applied, 0);
  EXPECT_EQ(w.reasons(), std::vector<std::string>{"detection"});
  EXPECT_TRUE(w.enabled("fix_W9"));
}

TEST(Diagnostics, BackIsRefusedWhileAFixRuns) {
  World w;
  w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。", w.fix("smartMode", "一键切回智能代理"))};
  // Holds the fix inside its apply, so the screen stays busy until the clock is advanced.
  w.fixes["smartMode"]->takes = 5s;
  w.openFinished();
  const auto depth = w.h.d().nav().depth();
  w.h.d().tap(Finder::key("fix_W9"));
  EXPECT_EQ(w.summary(), "正在处理，请稍等。");
  EXPECT_FALSE(w.enabled("diagnostics_restart"));
  EXPECT_FALSE(w.h.d().back());
  // The second way out, through the app bar, has to be refused as well; the unchanged depth shows
  // that neither left the page.
  w.h.d().tap(Finder::key("app_bar_back"));
  EXPECT_EQ(w.h.d().nav().depth(), depth);
  w.h.d().advance(5s);
  // The recheck repeats the abnormal result, so with `busy` cleared the summary returns to the
  // main finding.
  EXPECT_EQ(w.summary(), "发现问题。");
  EXPECT_EQ(w.message("W9"), "已修复。\n复检结果：异常。");
  EXPECT_TRUE(w.h.d().back());
  EXPECT_EQ(w.h.d().nav().depth(), depth - 1);
}

TEST(Diagnostics, AnAccountSwitchDuringAFixStopsItQuietly) {
  World w;
  w.script["W9"] = {result(DiagStatus::abnormal, "发现问题。", w.fix("smartMode", "一键切回智能代理", {.reconnect = true}))};
  w.fixes["smartMode"]->takes = 5s;
  w.openFinished();
  w.h.d().tap(Finder::key("fix_W9"));
  // Two of the five seconds: the account changes while the apply is still waiting, and the next
  // advance carries the clock past its end.
  w.h.d().advance(2s);
  api::Api::setUserToken("token-b");
  w.h.setUser(Json{{"user_id", 2}});
  w.h.d().advance(5s);
  // The change already begun runs to its end. The switch stops only what would follow it.
  EXPECT_EQ(w.fixes["smartMode"]->applied, 1);
  // applyFix hands its fix report to the run before it asks whether the run is gone, so this also
  // shows that the run itself drops reports once the account has changed.
  EXPECT_EQ(w.reasons(), std::vector<std::string>{"detection"}) << "no report for another account";
  EXPECT_EQ(w.executions["W9"], 1) << "no recheck";
  EXPECT_TRUE(w.reconnects.empty());
  EXPECT_EQ(w.message("W9"), "");
  // The early return destroys the BusyScope, which clears `busy` on this path too.
  EXPECT_EQ(w.summary(), "账号已变更，请重新检测。") << "no longer busy";
  EXPECT_TRUE(w.enabled("diagnostics_restart"));
}

// The real W9 over the real platform: the runner takes the proxy fix and never
// answers. The fix is "not done" after its time-out, and the screen leaves busy.
TEST(Diagnostics, AFixTheRunnerNeverAnswersEndsAfterItsTimeOutAndBackWorks) {
  World w;
  // This scripted answer makes the real check find W9 abnormal, and it stays in force for the
  // recheck after the fix.
  w.h.runner().reply(runner::kProxyServiceChannel, "diagSystemProxy", "missing");
  // The call is accepted but gets no answer, so only its own time-out can end the fix.
  w.h.runner().fault(runner::kProxyServiceChannel, "diagFixProxy", runner::MethodFault{.hang = true});
  DiagnosticsSetup real;
  real.newRun = [&w](asio::any_io_executor executor, const std::string& trigger, std::function<void()> onChange) {
    auto platform = std::make_shared<troubleshoot::WindowsDiagPlatform>();
    std::vector<WindowsCheck> w9;
    // Builds the real list and keeps W9 alone, so the run has one row and needs no answers
    // scripted for the other checks.
    for (auto& check : troubleshoot::checks::windowsChecks(platform, {[] { return false; }, [] { return false; }})) {
      if (check.id == "W9") w9.push_back(std::move(check));
    }
    return DiagnosticsSetup::over(platform, std::move(executor), trigger, std::move(onChange), std::move(w9),
                                  [&w](Json payload) -> Task<void> {
                                    w.reports.push_back(std::move(payload));
                                    co_return;
                                  });
  };
  w.h.setConnection(ProxyConnectionState::disconnected);
  w.open("/node/diagnostics", std::move(real));
  w.h.d().advance(10s);
  ASSERT_EQ(w.status("W9"), "异常");
  const auto depth = w.h.d().nav().depth();
  w.h.d().tap(Finder::key("fix_W9"));
  EXPECT_EQ(w.dialogText(), "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。");
  w.h.d().tap(Finder::key("confirm_continue"));
  // One second short of the 10 s time-out, so the fix must still be running; the 2 s further down
  // bring the total to 11 s.
  w.h.d().advance(9s);
  EXPECT_EQ(w.summary(), "正在处理，请稍等。");
  EXPECT_FALSE(w.h.d().back()) << "busy";
  w.h.d().advance(2s);
  ASSERT_EQ(w.h.runner().callsOf("diagFixProxy").size(), 1u);
  EXPECT_EQ(w.h.runner().callsOf("diagFixProxy")[0].timeout, 10s);
  // The first line is the default message of an outcome without a change, and the second comes
  // from the recheck that follows a failure too.
  EXPECT_EQ(w.message("W9"), "修改未完成。请按上方步骤手动处理，或重新检测。\n复检结果：异常。");
  ASSERT_EQ(w.reasons(), (std::vector<std::string>{"detection", "fix", "recheck"}));
  EXPECT_EQ(w.fixOf(1), (Json{{"action", "proxy"}, {"result", "failed"}}));
  // Only the result is compared, since the rest of this map holds what the real check reports.
  EXPECT_EQ(w.fixOf(2)["result"], "failed");
  // No change came back, so nothing was entered among the applied changes and there is nothing to
  // undo.
  EXPECT_FALSE(w.h.d().exists(Finder::key("undo_W9")));
  EXPECT_TRUE(w.h.d().back());
  EXPECT_EQ(w.h.d().nav().depth(), depth - 1);
}

}  // namespace
}  // namespace zvk::screens::diagnostics
