/*
 * Turns the run's copied view into the texts of the screen and assembles its page definition:
 * initial state, reducers, store connection, leave guard, effects and view. The state carries a
 * RunView that a runChanged action replaces whole, while the run itself stays behind the shared
 * `work` pointer that copies of the state have in common. Reducers and text functions read only
 * what they are given, so starting runs, carrying out fixes and rechecks belong to the effects.
 * The connection flag is read once for the first state and then follows the app data store.
 */
#include "screens/node/diagnostics/diagnostics_page.h"

#include "appdata/app_data.h"
#include "appdata/connection_state.h"
#include "screens/node/diagnostics/diagnostics_work.h"
#include "shell/app_data_store.h"

namespace zvk::screens::diagnostics {

using namespace ui;
using troubleshoot::DiagStatus;

// The pointer leads into this view's `rows`, so it is good only while this RunView lives
// unchanged; callers that take a snapshot must keep it in a local. An unknown id gives null.
const CheckRow* RunView::row(const std::string& id) const {
  for (const auto& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::string ClientDiagnosticsPage::triggerOf(const Json& query) {
  // The route's query maps each key to its list of values.
  const Json* values = query.is_object() && query.contains("trigger") ? &query["trigger"] : nullptr;
  // Only the first value counts: with "probe_button" before "fail_toast" the answer is
  // "probe_button". The empty check must come before the index.
  if (values && values->is_array() && !values->empty() && (*values)[0] == "fail_toast") return "fail_toast";
  if (values && values->is_string() && *values == "fail_toast") return "fail_toast";
  return "probe_button";
}

// Advice outranks affected, and both outrank the status: an abnormal row with advice reads "建议",
// not "异常".
std::string statusLabel(const CheckRow& row) {
  if (row.advice) return "建议";
  if (row.affected) return "异常 · 可能受上项影响";
  switch (row.result.status) {
    case DiagStatus::pending: return "待检测";
    case DiagStatus::running: return "正在检测";
    case DiagStatus::normal: return "正常";
    case DiagStatus::abnormal: return "异常";
    case DiagStatus::skipped: return "跳过";
    case DiagStatus::timeout: return "超时";
  }
  return "待检测";
}

// The first three cases return at once, so findings show only for a current account, with nothing
// under way and every row completed.
std::string summaryText(const DiagnosticsState& s) {
  const RunView& run = s.run;
  if (!run.platformCurrent) return "账号已变更，请重新检测。";
  if (s.busy) return "正在处理，请稍等。";
  if (run.checking()) return "正在检查电脑和连接。";
  bool problem = false;
  std::string skipped;
  for (const auto& r : run.rows) {
    // An abnormal row marked as advice is no problem, but a time-out is one even then.
    if (r.result.status == DiagStatus::timeout || (r.result.status == DiagStatus::abnormal && !r.advice)) problem = true;
    if (r.result.status == DiagStatus::skipped) skipped += (skipped.empty() ? "" : "、") + r.title;
  }
  std::vector<std::string> lines;
  if (run.mainId) {
    if (const CheckRow* main = run.row(*run.mainId)) lines.push_back(main->result.conclusion);
  } else if (run.connectionHealthy && !problem) {
    lines.emplace_back("连接正常");
  } else if (skipped.empty()) {
    // With a skipped row and no main finding, none of these three lines appears; the line naming
    // the skipped rows is added further down.
    if (problem) lines.emplace_back("还无法确定连接失败的原因。请查看下方建议。");
    else if (s.connected) lines.emplace_back("已完成的检查未发现连接故障。");
    else lines.emplace_back("已完成的检查未发现故障。请尝试连接，再检查外网访问。");
  }
  if (run.adviceCount > 0) lines.push_back("有 " + std::to_string(run.adviceCount) + " 条建议");
  if (!skipped.empty()) lines.push_back("部分项目无法检测（" + skipped + "）。");
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::shared_ptr<const PageDef<DiagnosticsState>> ClientDiagnosticsPage::def(DiagnosticsSetup setup) {
  auto def = std::make_shared<PageDef<DiagnosticsState>>();
  // `setup` is captured by value because the definition outlives this call and builds a state for
  // each page.
  def->initState = [setup](const Json& query) {
    DiagnosticsState s;
    s.trigger = triggerOf(query);
    s.connected = appdata::AppData::connectionState() == appdata::ProxyConnectionState::connected;
    s.work = std::make_shared<DiagnosticsWork>(setup, s.trigger);
    return s;
  };
  def->reducer
      .on(DiagnosticsAction::runChanged,
          [](DiagnosticsState s, const RunView& run) {
            s.run = run;
            return s;
          })
      .on(DiagnosticsAction::setBusy,
          [](DiagnosticsState s, bool busy) {
            s.busy = busy;
            return s;
          })
      .on(DiagnosticsAction::setMessage,
          [](DiagnosticsState s, const Json& m) {
            const std::string id = m.value("id", "");
            // A missing or non-string text takes the erase branch, just as null does.
            if (m.contains("text") && m["text"].is_string()) s.messages[id] = m["text"].get<std::string>();
            else s.messages.erase(id);
            return s;
          })
      .on(DiagnosticsAction::clearMessages, [](DiagnosticsState s) {
        s.messages.clear();
        return s;
      });
  def->connect(shell::AppDataStore::shared(),
               [](const DiagnosticsState& s, const shell::AppDataSnapshot& d) -> std::optional<DiagnosticsState> {
                 const bool connected = d.connection == appdata::ProxyConnectionState::connected;
                 // Other changes in the store return nullopt, so they give no new state.
                 if (connected == s.connected) return std::nullopt;
                 DiagnosticsState next = s;
                 next.connected = connected;
                 return next;
               });
  def->hold([](const DiagCtx& ctx) { return std::make_shared<DiagnosticsLink>(ctx); });
  // Leaving is refused while a fix, an undo or a guided recheck runs.
  def->mayPop = [](const DiagnosticsState& s) { return !s.busy; };
  addDiagnosticsEffects(*def);
  def->view = [](const DiagnosticsState& s, const DiagCtx& ctx, ViewService<DiagnosticsState>&) {
    return buildDiagnosticsView(s, ctx);
  };
  return def;
}

PagePtr ClientDiagnosticsPage::make(const Json& params) {
  // Built at the first call and shared by later pages, so whatever belongs to one screen must be
  // made in initState.
  static const auto appDef = def(DiagnosticsSetup::app());
  return pageFactory<DiagnosticsState>(appDef)(params);
}

RouteNavigator::PageFactory ClientDiagnosticsPage::factory(DiagnosticsSetup setup) {
  return pageFactory<DiagnosticsState>(def(std::move(setup)));
}

}  // namespace zvk::screens::diagnostics
