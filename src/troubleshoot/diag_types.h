// The troubleshooter's shared records: what a check yields, the fix it offers,
// the change a fix made, and the context one execution of a check runs in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::troubleshoot {

// Declaration order matters: reports use the member name.
enum class DiagStatus { pending, running, normal, abnormal, skipped, timeout };

std::string_view statusName(DiagStatus status);

// What a fix did. `undo` is empty when the change cannot be reverted; it
// yields true once the change is reverted.
struct DiagChange {
  std::string message;
  bool ok = false;
  bool requiresRestart = false;
  std::function<Task<bool>()> undo;
};

// A fix offered with a finding. `apply` yields nothing when the fix was not
// carried out. `action` is the fix's name ("proxy", "port", "restart",
// "reconnect", "smartMode", "reinstall", "residualCore", "winsock", "time",
// "node"), the action word of reports.
struct DiagFix {
  std::string action;
  std::string title;
  std::function<Task<std::optional<DiagChange>>()> apply;
  std::optional<std::string> confirmation;
  bool interrupts = false;
  bool reconnect = false;
  bool reconnectOnUndo = false;
  bool recheckAfterReconnect = false;
  std::vector<std::string> relatedRechecks;
};

struct DiagResult {
  DiagStatus status = DiagStatus::pending;
  std::string conclusion;
  std::vector<std::string> steps;
  Json evidence = Json::object();
  std::shared_ptr<const DiagFix> fix;
  bool primary = true;
  bool guidanceRecheck = false;
  bool advisory = false;

  // {"id", "status", ["severity": "advice"], "evidence", "conclusion"}
  Json toReport(std::string_view id, bool advice = false) const;

  // The engine's own results.
  static DiagResult pendingResult();
  static DiagResult runningResult();
  static DiagResult timedOut();
  static DiagResult failed();
  static DiagResult cancelled();
};

// One execution of a check. `results` holds the dependencies' results as they
// were when the execution started.
class DiagCheckContext {
 public:
  DiagCheckContext(std::map<std::string, DiagResult> results, bool isRecheck, bool afterReconnect)
      : results_(std::move(results)), isRecheck_(isRecheck), afterReconnect_(afterReconnect) {}

  const std::map<std::string, DiagResult>& results() const { return results_; }
  // The dependency's result, or nullptr when it is not among them.
  const DiagResult* result(const std::string& id) const;
  bool isRecheck() const { return isRecheck_; }
  bool afterReconnect() const { return afterReconnect_; }

  // One-shot: a second call does nothing. Probes watch `cancelSignal` and
  // abandon their work when it fires.
  void cancel() const { cancel_.cancel(); }
  bool isCancelled() const { return cancel_.cancelled(); }
  const core::CancelToken& cancelSignal() const { return cancel_; }

 private:
  std::map<std::string, DiagResult> results_;
  bool isRecheck_;
  bool afterReconnect_;
  core::CancelToken cancel_;
};

using DiagContextPtr = std::shared_ptr<const DiagCheckContext>;

// A check: "W1" to "W15", its title on the screen, the checks whose results
// it needs, and its run. The context stays alive until the run's task ends.
struct WindowsCheck {
  std::string id;
  std::string title;
  std::vector<std::string> dependencies;
  std::function<Task<DiagResult>(DiagContextPtr)> run;
};

}  // namespace zvk::troubleshoot
