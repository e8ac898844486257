// "/node/diagnostics", the connection troubleshooter: one run of the fifteen
// checks as soon as the screen opens, their progress and findings, the main
// finding, and the one-click fixes with their undo and rechecks. The run and
// the changes that can be undone live in `DiagnosticsWork`; the state holds a
// copy of what the run shows, taken after every change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "troubleshoot/diag_types.h"
#include "ui/page/page.h"

namespace zvk::troubleshoot {
class DiagRun;
class WindowsDiagPlatform;
}

namespace zvk::screens::diagnostics {

// One row as the screen shows it.
struct CheckRow {
  std::string id;
  std::string title;
  troubleshoot::DiagResult result;
  bool advice = false;
  bool affected = false;
  // A change of this row can be undone.
  bool undoable = false;
};

// What the screen shows of its run, copied after every change.
struct RunView {
  std::vector<CheckRow> rows;
  std::size_t completed = 0;
  std::optional<std::string> mainId;
  // The run's platform still belongs to the signed-in account.
  bool platformCurrent = true;
  // Open and its platform current.
  bool current = true;
  bool connectionHealthy = false;
  std::size_t adviceCount = 0;

  bool checking() const { return completed < rows.size(); }
  const CheckRow* row(const std::string& id) const;
};

// One run and the two things the screen asks of its platform.
struct DiagnosticsRun {
  std::shared_ptr<troubleshoot::DiagRun> run;
  // The account the platform was made for is still the signed-in one.
  std::function<bool()> platformCurrent;
  // The reconnect after a fix or an undo: whether the connection is up afterwards.
  std::function<Task<bool>(bool wasConnected)> reconnect;
};

// How the screen makes its runs: a new platform, the checks over it and the
// app's report sender by default; scripted checks in tests.
struct DiagnosticsSetup {
  // A new run on the loop for the trigger, whose changes go to onChange.
  std::function<DiagnosticsRun(asio::any_io_executor executor, const std::string& trigger,
                               std::function<void()> onChange)>
      newRun;

  static DiagnosticsSetup app();
  // A run over a platform with these checks; a null sender uses the report outbox's.
  static DiagnosticsRun over(std::shared_ptr<troubleshoot::WindowsDiagPlatform> platform,
                             asio::any_io_executor executor, const std::string& trigger,
                             std::function<void()> onChange, std::vector<troubleshoot::WindowsCheck> checks,
                             std::function<Task<void>(Json)> sendReport = {});
};

class DiagnosticsWork;

struct DiagnosticsState {
  // "fail_toast" or "probe_button".
  std::string trigger;
  RunView run;
  // Under a row: the outcome of its last fix, undo or recheck.
  std::map<std::string, std::string> messages;
  // A fix, an undo or a guided recheck is under way.
  bool busy = false;
  // The connection state machine is connected.
  bool connected = false;
  // The run and the changes; shared by the state's copies.
  std::shared_ptr<DiagnosticsWork> work;

  // Every row button is enabled only then.
  bool idle() const { return !run.checking() && !busy && run.current; }
};

using DiagCtx = ui::Context<DiagnosticsState>;

// A fix or its undo, asked for from a row.
struct FixPress {
  std::string id;
  bool undo = false;
};

namespace DiagnosticsAction {
inline constexpr ui::ActionType<RunView> runChanged{"DiagnosticsAction.runChanged"};
inline constexpr ui::ActionType<> restart{"DiagnosticsAction.restart"};
inline constexpr ui::ActionType<FixPress> fix{"DiagnosticsAction.fix"};
inline constexpr ui::ActionType<std::string> recheckAfterGuidance{"DiagnosticsAction.recheckAfterGuidance"};
inline constexpr ui::ActionType<bool> setBusy{"DiagnosticsAction.setBusy"};
// {"id", "text"}; a null text removes the row's message.
inline constexpr ui::ActionType<Json> setMessage{"DiagnosticsAction.setMessage"};
inline constexpr ui::ActionType<> clearMessages{"DiagnosticsAction.clearMessages"};
}  // namespace DiagnosticsAction

class ClientDiagnosticsPage {
 public:
  // "fail_toast" when the first value of `trigger` is that word, else "probe_button".
  static std::string triggerOf(const Json& query);

  static std::shared_ptr<const ui::PageDef<DiagnosticsState>> def(DiagnosticsSetup setup);
  // The route's page, on the app's setup.
  static ui::PagePtr make(const Json& params);
  // A factory for the route on another setup (tests).
  static ui::RouteNavigator::PageFactory factory(DiagnosticsSetup setup);
};

// The status label of a row: "建议", "异常 · 可能受上项影响", or by status.
std::string statusLabel(const CheckRow& row);
// The summary card's text (first matching case).
std::string summaryText(const DiagnosticsState& state);

void addDiagnosticsEffects(ui::PageDef<DiagnosticsState>& def);
ui::Element buildDiagnosticsView(const DiagnosticsState& state, const DiagCtx& ctx);

}  // namespace zvk::screens::diagnostics
