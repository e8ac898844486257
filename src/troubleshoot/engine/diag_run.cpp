/*
 * Runs a list of checks as coroutines on one executor and keeps their results, the main finding
 * and the reports in a shared State. start() validates the dependencies, then schedule() spawns
 * one coroutine per check, which waits for its dependencies and calls execute(). There the check
 * races its time limit and its cancel signal, and the first to settle gives the result that
 * store() writes. recheck() enters execute() directly. After each wait open() is asked again,
 * since the run may have been closed or its account replaced meanwhile. No locks are taken, so
 * calls on a run and its executor's work must not overlap.
 */
#include "troubleshoot/engine/diag_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "core/async/cancel_token.h"
#include "core/async/spawn.h"
#include "core/crypto/digest.h"
#include "core/crypto/random.h"
#include "core/log/unhandled_errors.h"
#include "diag/outbox/diagnostic_report_outbox.h"
#include "proxy/connection_state_machine.h"

namespace zvk::troubleshoot {

namespace {

using Micros = std::chrono::microseconds;

// Done once; every waiter wakes when it is.
class Completion {
 public:
  explicit Completion(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  bool done() const { return done_; }

  void finish() {
    if (done_) return;
    // Set before the timers are cancelled: a woken waiter reads this flag to tell a real finish
    // from any other end of its wait.
    done_ = true;
    for (auto& timer : waiters_) timer->cancel();
    waiters_.clear();
  }

  // Takes the pointer by value, so the coroutine itself keeps the completion alive while it is
  // suspended.
  static Task<void> wait(std::shared_ptr<Completion> self) {
    // Needed for late callers: finish() has already emptied the waiter list, so a timer added now
    // would not be cancelled by anyone.
    if (self->done_) co_return;
    // Set to the furthest time point, the timer serves as a wake-up signal and not as a clock;
    // finish() ends the wait by cancelling it.
    auto timer = std::make_shared<asio::steady_timer>(self->executor_, asio::steady_timer::time_point::max());
    self->waiters_.push_back(timer);
    co_await timer->async_wait(useTask);
    if (!self->done_) throw boost::system::system_error(asio::error::operation_aborted);
  }

 private:
  asio::any_io_executor executor_;
  bool done_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
};

// The first of a check's result, its limit and its cancel signal.
struct Outcome {
  explicit Outcome(asio::any_io_executor executor) : completion(std::make_shared<Completion>(std::move(executor))) {}
  void settle(DiagResult result) {
    // The first settlement wins and later ones are dropped. If the limit fires at 8 s and the
    // check returns at 9 s, the timeout stays.
    if (value) return;
    value = std::move(result);
    completion->finish();
  }
  std::optional<DiagResult> value;
  std::shared_ptr<Completion> completion;
};

// Runs apart from the run, so that a check which ignores cancellation still
// loses to its limit; its probes end when the context's signal fires.
Task<void> runCheck(std::function<Task<DiagResult>(DiagContextPtr)> run, DiagContextPtr context,
                    std::shared_ptr<Outcome> outcome) {
  DiagResult result;
  try {
    // Thrown into the handler below, so a check with an empty run ends as failed() like one that
    // threw, and the race is still settled.
    if (!run) throw std::logic_error("check without a run");
    result = co_await run(context);
  } catch (...) {
    result = DiagResult::failed();
  }
  outcome->settle(std::move(result));
}

Task<void> limitCheck(core::Clock::Ms limit, core::CancelToken stop, std::shared_ptr<Outcome> outcome) {
  // A sleep that yields false leaves the outcome alone; execute() cancels `stop` once the race is
  // decided.
  if (co_await core::Clock::current().sleep(limit, stop)) outcome->settle(DiagResult::timedOut());
}

// Holds `send` by value in the coroutine frame, so the callable outlives the task it returns, as a
// coroutine lambda with captures requires.
Task<void> deliver(DiagRun::SendReport send, Json payload) {
  try {
    co_await send(std::move(payload));
  } catch (...) {
    // Delivery never fails the run; the outbox keeps detection reports.
  }
}

std::string newRunId() { return core::crypto::toHex(core::crypto::randomBytes(16)); }

}  // namespace

// Owned jointly by the DiagRun and by each coroutine that takes `self`, so a check still in flight
// can finish its bookkeeping after the DiagRun is destroyed.
struct DiagRun::State {
  asio::any_io_executor executor;
  std::string appVersion;
  std::function<void()> onChange;
  DiagRunPlatform platform;
  std::string trigger;
  std::vector<WindowsCheck> checks;
  SendReport sendReport;
  std::string runId;
  // Same order and length as `checks`: index i means the same check in both, which store() and
  // result() rely on.
  DiagResults results;
  // Contexts of the executions in flight, rechecks included. execute() adds and removes them;
  // close() takes them all and cancels them.
  std::vector<std::shared_ptr<const DiagCheckContext>> active;
  core::Clock::TimePoint startedAt{};
  bool started = false;
  bool closed = false;
  bool detectionReported = false;

  bool platformCurrent() const { return platform.current(); }
  bool open() const { return !closed && platformCurrent(); }

  bool connected() const {
    if (platform.connected) return platform.connected();
    return proxy::ConnectionStateMachine::current() == proxy::ProxyConnectionState::connected;
  }

  std::size_t indexOf(const std::string& id) const {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (checks[i].id == id) return i;
    }
    throw std::logic_error("Unknown diagnostic check: " + id);
  }

  const DiagResult* find(const std::string& id) const {
    for (const auto& [key, result] : results) {
      if (key == id) return &result;
    }
    return nullptr;
  }

  // An id that is not in the list counts as pending, so the W11 and W12 rules also work for a run
  // without those checks.
  DiagStatus status(const std::string& id) const {
    const auto* result = find(id);
    return result ? result->status : DiagStatus::pending;
  }

  // The owner's callback must not stop the run's bookkeeping (the context
  // list, the waiting dependents), so what it throws goes to the error sink.
  void store(std::size_t index, DiagResult result) {
    // Written before the callback, so that an owner who reads results() from onChange sees the new
    // value.
    results[index].second = std::move(result);
    if (!onChange) return;
    try {
      onChange();
    } catch (...) {
      core::UnhandledErrors::report("/troubleshoot/onChange", std::current_exception());
    }
  }

  // While this holds, advisory findings count as faults. A "fail_toast" run with the connection
  // down is an incident by itself; with the connection up again it needs a recent drop or an
  // abnormal W11 or W12.
  bool stabilityIncident() const {
    if (platform.recentDrop && platform.recentDrop()) return true;
    if (status("W11") == DiagStatus::abnormal || status("W12") == DiagStatus::abnormal) return true;
    return trigger == "fail_toast" && !connected();
  }

  bool isAdvice(const DiagResult& result, bool incident) const {
    return result.advisory && result.status == DiagStatus::abnormal && !incident;
  }

  // A primary fault wins over an advisory one even when it comes later. During an incident, an
  // abnormal advisory, non-primary W3 followed by an abnormal primary W7 gives W7; with W7 normal
  // it gives W3. A fault that is neither primary nor advisory is passed over.
  std::optional<std::string> mainId() const {
    const bool incident = stabilityIncident();
    const std::pair<std::string, DiagResult>* advisory = nullptr;
    for (const auto& entry : results) {
      const auto& result = entry.second;
      if (result.status != DiagStatus::abnormal || isAdvice(result, incident)) continue;
      if (result.primary) return entry.first;
      if (result.advisory && !advisory) advisory = &entry;
    }
    if (advisory) return advisory->first;
    return std::nullopt;
  }

  // Every path through the dependencies, so that a cycle or an unknown id
  // fails the start before any check runs.
  void validate(const std::string& id, std::set<std::string> path) const {
    // `path` is a copy for each branch, so only a repeat along one path is a cycle. W4 needing W2
    // and W3, which both need W1, passes; W1 needing W2 needing W1 throws. Inserting the id first
    // also catches a check that names itself.
    path.insert(id);
    for (const auto& dependency : checks[indexOf(id)].dependencies) {
      indexOf(dependency);
      if (path.contains(dependency)) throw std::logic_error("Circular diagnostic dependency");
      validate(dependency, path);
    }
  }

  Json payload(const std::string& reason, const std::optional<Json>& fix) const {
    // Asked once and applied to all entries, so one report does not mix two verdicts on what is
    // advice.
    const bool incident = stabilityIncident();
    Json entries = Json::array();
    for (const auto& [id, result] : results) entries.push_back(result.toReport(id, isAdvice(result, incident)));
    const auto main = mainId();
    Json context = Json::object();
    context["schema"] = "diag_v1";
    context["run_id"] = runId;
    context["platform"] = "windows";
    context["app_version"] = appVersion;
    context["trigger"] = trigger;
    context["checks"] = std::move(entries);
    // The key is present even without a main finding, then as null, whereas "fix" is left out when
    // there is none.
    context["main_check"] = main ? Json(*main) : Json(nullptr);
    if (fix) context["fix"] = *fix;
    Json out = Json::object();
    out["type"] = "self_diagnose";
    out["reason"] = reason;
    out["tags"] = Json{{"platform", "windows"}, {"app_version", appVersion}};
    out["context"] = std::move(context);
    return out;
  }

  void report(const std::string& reason, const std::optional<Json>& fix) {
    if (!open()) return;
    // Built here and not in the spawned task, so the report shows the results of this moment even
    // if a recheck or close() changes the run before it is sent.
    auto body = payload(reason, fix);
    auto send = sendReport ? sendReport : SendReport(&diag::WindowsDiagnosticReports::sendReport);
    core::spawnDetached(executor, deliver(std::move(send), std::move(body)), "/troubleshoot/report");
  }

  void reportDetection() {
    if (detectionReported || !started || closed || !platformCurrent()) return;
    // Both the end of start() and close() come here; the flag lets only the first of them send.
    detectionReported = true;
    report("detection", std::nullopt);
  }

  void close() {
    if (closed) return;
    // This must come before `closed` is set, because report() sends nothing for a closed run. A
    // run that was never started closes without a report.
    if (started && !detectionReported && platformCurrent()) {
      for (auto& [id, result] : results) {
        // Written directly and not through store(), so leaving the run does not call onChange.
        if (result.status == DiagStatus::pending || result.status == DiagStatus::running) result = DiagResult::cancelled();
      }
      reportDetection();
    }
    // Set before the contexts are cancelled: the executions this wakes then find the run closed
    // and drop their outcome, and the cancelled results stay.
    closed = true;
    // Moved out first, so that nothing a cancel sets off can alter the list being walked.
    auto inFlight = std::move(active);
    active.clear();
    for (const auto& context : inFlight) context->cancel();
  }

  // Runs one check and stores its result. Yields nothing if the run closed or went stale during
  // the wait; otherwise a timeout or failure is returned as a result like any other.
  static Task<std::optional<DiagResult>> execute(std::shared_ptr<State> self, std::size_t index, Micros limit,
                                                 bool afterReconnect, bool isRecheck) {
    const WindowsCheck check = self->checks[index];
    std::map<std::string, DiagResult> seen;
    for (const auto& dependency : check.dependencies) {
      // Copies the dependency's result, so a recheck of that dependency does not change what this
      // execution sees.
      if (const auto* result = self->find(dependency)) seen.emplace(dependency, *result);
    }
    auto context = std::make_shared<const DiagCheckContext>(std::move(seen), isRecheck, afterReconnect);
    self->active.push_back(context);
    self->store(index, DiagResult::runningResult());

    // Stands when the limit is zero or negative: the check is then marked as timed out without
    // being run.
    DiagResult outcome = DiagResult::timedOut();
    if (limit > Micros::zero()) {
      auto race = std::make_shared<Outcome>(self->executor);
      core::CancelToken stopLimit;
      // Lets close() end the wait at once, even if the check ignores its signal. The timeout given
      // here is not stored, since the run is closed by then.
      auto onCancel = context->cancelSignal().onCancel([race] { race->settle(DiagResult::timedOut()); });
      core::spawnDetached(self->executor, runCheck(check.run, context, race), "/troubleshoot/" + check.id);
      // The limit is rounded up to whole milliseconds, so a remainder of 400 µs sleeps 1 ms and
      // not 0.
      core::spawnDetached(self->executor,
                          limitCheck(std::chrono::ceil<core::Clock::Ms>(limit), stopLimit, race));
      co_await Completion::wait(race->completion);
      stopLimit.cancel();
      // The value is present here, because settle() assigns it before it finishes the completion.
      outcome = *race->value;
    }

    std::erase(self->active, context);
    // Tells a check that lost to its limit to abandon its probes. The race is settled already, so
    // this cannot change the outcome.
    context->cancel();
    if (!self->open()) co_return std::nullopt;
    self->store(index, outcome);
    co_return outcome;
  }

  static Task<void> scheduled(std::shared_ptr<State> self, std::size_t index,
                              std::vector<std::shared_ptr<Completion>> dependencies,
                              std::shared_ptr<Completion> done) {
    try {
      // Waits for the dependencies to end, not to succeed: a check also runs after one that timed
      // out or failed, and sees that status in its context.
      for (auto& dependency : dependencies) co_await Completion::wait(dependency);
      if (self->open()) {
        const auto elapsed = std::chrono::duration_cast<Micros>(core::Clock::current().now() - self->startedAt);
        // Time spent on dependencies counts against the whole run. In a chain where each check
        // uses its full 8 s, the fourth starts at 24 s and gets 5 s instead of 8; the fifth starts
        // at 29 s, gets 0 and times out unrun.
        const Micros remaining = Micros(kRunTimeout) - elapsed;
        co_await execute(self, index, std::min<Micros>(remaining, Micros(kCheckTimeout)), false, false);
      }
    } catch (...) {
      // execute() settles every failure as a result; nothing else may hold up the run.
    }
    // Outside the try block, so it is reached on each path, a closed run included; otherwise the
    // dependents and start() would wait forever.
    done->finish();
  }

  // Spawns the check after its dependencies, wherever they stand in the list, and returns its
  // completion. The recursion ends because validate() has already ruled out cycles.
  std::shared_ptr<Completion> schedule(std::shared_ptr<State> self,
                                       std::map<std::string, std::shared_ptr<Completion>>& entries,
                                       const std::string& id) {
    // A check reached again, as a dependency or by its own place in the list, shares the first
    // completion and so runs once.
    if (auto it = entries.find(id); it != entries.end()) return it->second;
    auto done = std::make_shared<Completion>(executor);
    entries.emplace(id, done);
    const auto index = indexOf(id);
    std::vector<std::shared_ptr<Completion>> dependencies;
    for (const auto& dependency : checks[index].dependencies) dependencies.push_back(schedule(self, entries, dependency));
    core::spawnDetached(executor, scheduled(self, index, std::move(dependencies), done), "/troubleshoot/run");
    return done;
  }

  static Task<void> start(std::shared_ptr<State> self) {
    if (self->started || !self->open()) co_return;
    // Before the run counts as started: a list that cannot run leaves no report behind.
    for (const auto& check : self->checks) self->validate(check.id, {});
    self->started = true;
    self->startedAt = core::Clock::current().now();
    std::map<std::string, std::shared_ptr<Completion>> entries;
    std::vector<std::shared_ptr<Completion>> all;
    for (const auto& check : self->checks) all.push_back(self->schedule(self, entries, check.id));
    // The order of these waits does not matter, since a completion that is already done returns at
    // once.
    for (auto& done : all) co_await Completion::wait(done);
    self->reportDetection();
  }

  static Task<std::optional<DiagResult>> recheck(std::shared_ptr<State> self, std::string id, bool afterReconnect) {
    // Looked up before the run's state is tested, so an unknown id throws even on a closed run.
    const auto index = self->indexOf(id);
    if (!self->open()) co_return std::nullopt;
    // Not tied to startedAt: a recheck long after the first 29 s still gets its full limit. Its
    // dependencies are not run again; their stored results are used.
    co_return co_await execute(self, index, Micros(kCheckTimeout), afterReconnect, true);
  }
};

DiagRun::DiagRun(asio::any_io_executor executor, std::string appVersion, std::function<void()> onChange,
                 DiagRunPlatform platform, std::string trigger, std::vector<WindowsCheck> checks,
                 SendReport sendReport)
    : state_(std::make_shared<State>()) {
  // open() calls `current` without testing it, so it is required here; `recentDrop` and
  // `connected` may be empty.
  if (!platform.current) throw std::invalid_argument("DiagRun needs the platform's account check");
  auto& s = *state_;
  s.executor = std::move(executor);
  s.appVersion = std::move(appVersion);
  s.onChange = std::move(onChange);
  s.platform = std::move(platform);
  s.trigger = std::move(trigger);
  s.checks = std::move(checks);
  s.sendReport = std::move(sendReport);
  s.runId = newRunId();
  for (const auto& check : s.checks) s.results.emplace_back(check.id, DiagResult::pendingResult());
}

DiagRun::~DiagRun() { close(); }

Task<void> DiagRun::start() { return State::start(state_); }

Task<std::optional<DiagResult>> DiagRun::recheck(const std::string& id, bool afterReconnect) {
  // State::recheck takes the id by value, so the caller's string need not live until the task
  // ends.
  return State::recheck(state_, id, afterReconnect);
}

void DiagRun::close() { state_->close(); }

void DiagRun::report(const std::string& reason, std::optional<Json> fix) { state_->report(reason, fix); }

Json DiagRun::reportPayload(const std::string& reason, const std::optional<Json>& fix) const {
  return state_->payload(reason, fix);
}

std::optional<std::string> DiagRun::mainId() const { return state_->mainId(); }

bool DiagRun::isAdvice(const std::string& id) const {
  return state_->isAdvice(result(id), state_->stabilityIncident());
}

bool DiagRun::affected(const std::string& id) const {
  const auto main = mainId();
  if (!main || *main == id || isAdvice(id)) return false;
  return result(id).status == DiagStatus::abnormal;
}

bool DiagRun::current() const { return state_->open(); }

std::size_t DiagRun::completed() const {
  return static_cast<std::size_t>(std::ranges::count_if(state_->results, [](const auto& entry) {
    // Skipped and timed-out checks count as completed. A recheck lowers the number by one while it
    // is running.
    return entry.second.status != DiagStatus::pending && entry.second.status != DiagStatus::running;
  }));
}

bool DiagRun::connectionHealthy() const {
  return state_->connected() && state_->status("W11") == DiagStatus::normal &&
         state_->status("W12") == DiagStatus::normal;
}

std::size_t DiagRun::adviceCount() const {
  const bool incident = state_->stabilityIncident();
  return static_cast<std::size_t>(std::ranges::count_if(
      state_->results, [&](const auto& entry) { return state_->isAdvice(entry.second, incident); }));
}

const DiagResults& DiagRun::results() const { return state_->results; }

const DiagResult& DiagRun::result(const std::string& id) const {
  // Refers to the stored entry itself, which a later store() overwrites in place; copy it to keep
  // the earlier outcome.
  return state_->results[state_->indexOf(id)].second;
}

const std::vector<WindowsCheck>& DiagRun::checks() const { return state_->checks; }
const std::string& DiagRun::runId() const { return state_->runId; }
const std::string& DiagRun::trigger() const { return state_->trigger; }
bool DiagRun::started() const { return state_->started; }
bool DiagRun::closed() const { return state_->closed; }
bool DiagRun::detectionReported() const { return state_->detectionReported; }

}  // namespace zvk::troubleshoot
