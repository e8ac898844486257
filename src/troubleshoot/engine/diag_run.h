// One troubleshooter run: the checks execute concurrently on the event loop in
// dependency order, each cut at 8 s and all within 29 s of the start; the run
// picks the main finding, tells advice from faults, rechecks single checks
// after a fix and sends the self-diagnosis reports. A run belongs to the
// account that was signed in when its platform was made: once that account is
// gone, or the run is closed, it stores and sends nothing more.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot {

// What a run asks of its platform, and nothing more, so that a run can be
// driven without one.
struct DiagRunPlatform {
  // The account the platform was made for is still the signed-in one.
  std::function<bool()> current;
  // That account's connection dropped within the last 30 minutes.
  std::function<bool()> recentDrop;
  // The connection is up; null reads the connection state machine.
  std::function<bool()> connected;

  // Over any platform with current() and recentDrop(), held for the run's life.
  template <class Platform>
  static DiagRunPlatform of(std::shared_ptr<Platform> platform) {
    return {[platform] { return platform->current(); }, [platform] { return platform->recentDrop(); }, {}};
  }
};

// The results in check order, id first.
using DiagResults = std::vector<std::pair<std::string, DiagResult>>;

class DiagRun {
 public:
  static constexpr core::Clock::Ms kCheckTimeout{8'000};
  static constexpr core::Clock::Ms kRunTimeout{29'000};

  // Delivers one report payload; never throws on purpose, and whatever it
  // throws is swallowed.
  using SendReport = std::function<Task<void>(Json payload)>;

  // `trigger` is "fail_toast" or "probe_button"; `checks` in their fixed
  // order. A null `sendReport` hands reports to the report outbox's
  // WindowsDiagnosticReports::sendReport. Reports are sent on `executor`.
  DiagRun(asio::any_io_executor executor, std::string appVersion, std::function<void()> onChange,
          DiagRunPlatform platform, std::string trigger, std::vector<WindowsCheck> checks,
          SendReport sendReport = {});
  // Closes the run (see close()).
  ~DiagRun();
  DiagRun(const DiagRun&) = delete;
  DiagRun& operator=(const DiagRun&) = delete;

  // Runs every check once and completes when all have finished, then sends
  // the detection report. Does nothing when started already, closed or no
  // longer current. Throws std::logic_error ("Circular diagnostic
  // dependency", or an unknown dependency) before any check runs; the run
  // then stays unstarted.
  Task<void> start();

  // Runs one check again with the full 8 s. Nothing when the run is closed or
  // no longer current, or when the run was closed or went stale meanwhile.
  // Throws std::logic_error for an id that is not among the checks.
  Task<std::optional<DiagResult>> recheck(const std::string& id, bool afterReconnect = false);

  // Leaving the run: checks still unfinished become "cancelled" and the
  // detection report goes out with them if it has not yet; the checks in
  // flight are cancelled and their late outcomes dropped. A second close does
  // nothing.
  void close();

  // Sends one report ("detection", "fix" or "recheck") of the results as they
  // are now; `fix` is added as the context's "fix". Nothing when closed or no
  // longer current.
  void report(const std::string& reason, std::optional<Json> fix = std::nullopt);

  // The payload report() would send now.
  Json reportPayload(const std::string& reason, const std::optional<Json>& fix = std::nullopt) const;

  // The main finding: the first abnormal primary result that is not advice,
  // else the first abnormal advisory one that is not advice.
  std::optional<std::string> mainId() const;
  // An abnormal advisory finding while the run sees no stability incident.
  bool isAdvice(const std::string& id) const;
  // Abnormal, not advice and not the main finding, while there is one.
  bool affected(const std::string& id) const;

  // False once closed, else whether the platform is current.
  bool current() const;
  // Results that are neither pending nor running.
  std::size_t completed() const;
  // Connected, with W11 and W12 both normal.
  bool connectionHealthy() const;
  std::size_t adviceCount() const;

  const DiagResults& results() const;
  // The result of a check; throws std::logic_error for an unknown id.
  const DiagResult& result(const std::string& id) const;
  const std::vector<WindowsCheck>& checks() const;
  // 32 lower-case hex digits of 16 secure random bytes.
  const std::string& runId() const;
  const std::string& trigger() const;
  bool started() const;
  bool closed() const;
  bool detectionReported() const;

  struct State;

 private:
  // Shared with the run's coroutines, which may outlive this object.
  std::shared_ptr<State> state_;
};

}  // namespace zvk::troubleshoot
