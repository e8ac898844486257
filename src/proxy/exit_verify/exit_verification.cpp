/*
 * Checks through the local controller whether a running core's REALITY exits carry traffic, and
 * keeps each successful fallback to trojan as a timed hold. A guard made by desktopRealityGuard
 * freezes what the connection looked like; verifyDesktopReality extends it with a node check,
 * hands probe, select and step callbacks to WindowsReality::verify, and writes the hold if the
 * guard still passes. Before a later start, applyDesktopProtocolHolds reads those holds and moves
 * matching exits of the new configuration to trojan. Rule exits go through the same verification
 * in two workers. Holds, the version cache and the run marker share one process-wide state object,
 * so code after a co_await must expect them to have changed.
 */
#include "proxy/exit_verify/exit_verification.h"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <vector>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/shared_pending.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/probe_targets.h"
#include "psox/android_recovery_config.h"
#include "psox/config_builder.h"
#include "psox/exit/self_heal_targets.h"

namespace zvk::proxy {

namespace {

using psox::WindowsRealityExit;
using psox::WindowsRealityResult;

// `done` also becomes true when the lookup itself answered "unknown"; that answer is then reused
// until attemptId changes or is reset.
struct CoreVersion {
  std::optional<std::string> attemptId;  // nothing: the next call looks up again
  std::string text = "unknown";
  bool done = false;
  core::SharedPending<std::string> lookup;
};

// `holds` maps a desktopProtocolHoldKey to an end time in holdClockMs milliseconds. `ruleExitRun`
// is compared by pointer identity; its int value means nothing.
struct Statics {
  std::optional<std::int64_t> clockStart;
  std::map<std::string, std::int64_t> holds;
  std::optional<std::string> holdOwner;
  CoreVersion version;
  std::shared_ptr<int> ruleExitRun;
};
Statics& state() {
  static Statics s;
  return s;
}

// A user id that cannot be read counts as 0, so the key is "1001:0", while user 42 gives
// "1001:42".
std::string holdOwnerKey() {
  std::int64_t user = 0;
  try {
    user = appdata::AppData::userId();
  } catch (const std::exception&) {
  }
  return "1001:" + std::to_string(user);
}

Json selectedNode() {
  const Json& node = appdata::AppData::selectedNode();
  return node.is_object() ? node : Json();
}

// Drops the text so the lookup can be spawned as a Task<void>; the answer stays in the cache for
// coreVersionFor.
Task<void> lookUpCoreVersion() { co_await ExitVerification::windowsCoreVersion(); }

// Background reloads and connection attempts in progress count as live too.
bool liveState() {
  const auto now = Machine::current();
  return now != State::disconnected && now != State::disconnecting;
}

}  // namespace

// Milliseconds since the first call, which itself returns 0. Being monotonic, it keeps a wall
// clock change from ending or stretching a hold.
std::int64_t ExitVerification::holdClockMs() {
  auto& s = state();
  const auto now = core::Clock::current().monotonicMs();
  if (!s.clockStart) s.clockStart = now;
  return now - *s.clockStart;
}

const std::map<std::string, std::int64_t>& ExitVerification::protocolHolds() { return state().holds; }

std::int64_t ExitVerification::windowsExitNodeId(const WindowsRealityExit& exit) {
  if (exit.tag() == "trojan-out") return core::field::integer(selectedNode(), "node_id");
  return psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(exit.tag());
}

std::string ExitVerification::windowsExitProtocol(const WindowsRealityExit& exit) {
  return exit.usingTrojan() ? "trojan" : "vless-reality";
}

// Looks like "11:<uuid>", or "11:" when the entry has no string uuid. A node that gets a new uuid
// has a new key, so its old hold no longer matches.
std::string ExitVerification::desktopProtocolHoldKey(const WindowsRealityExit& exit) {
  const auto& uuid = core::field::member(exit.reality(), "uuid");
  return std::to_string(windowsExitNodeId(exit)) + ":" + (uuid.is_string() ? uuid.get<std::string>() : std::string());
}

// Attempts from health checks, from rules or during a background reload are marked silent.
psox::WindowsProtocolAttempt ExitVerification::windowsProtocolAttempt(const WindowsRealityExit& exit,
                                                                      const std::string& source, const std::string& role) {
  const bool silent = Machine::current() == State::backgroundReload || source == "health" || source == "rule";
  return psox::WindowsProtocolAttempt(ProxyService::currentAttemptId(), windowsExitNodeId(exit), role, source, silent);
}

// Attempt, port and token are captured during this call, so take the guard while the configuration
// is still the running one. Configurations are compared by pointer: a reload with equal content
// also ends the guard.
ExitVerification::StillCurrent ExitVerification::desktopRealityGuard(const std::shared_ptr<Json>& runningConfig) {
  return [config = runningConfig, attempt = ProxyService::currentAttemptId(), port = SessionPorts::controllerPort(),
          token = signInToken()] {
    return ProxyService::runningConfig() == config && ProxyService::currentAttemptId() == attempt &&
           SessionPorts::controllerPort() == port && signInToken() == token && !ProxyService::manualDisconnectRequested() &&
           liveState();
  };
}

// Call this before reading the holds, because nothing else expires them. A change of user drops
// them all. A hold taken at 0 ends at 1,800,000 and is already gone when the clock shows exactly
// that.
void ExitVerification::pruneDesktopProtocolHolds() {
  auto& s = state();
  const auto owner = holdOwnerKey();
  if (s.holdOwner != owner) {
    s.holdOwner = owner;
    s.holds.clear();
  }
  const auto now = holdClockMs();
  std::erase_if(s.holds, [now](const auto& hold) { return hold.second <= now; });
}

void ExitVerification::applyDesktopProtocolHolds(const std::shared_ptr<Json>& config) {
  auto& s = state();
  // Must be read before pruning, which overwrites the owner; afterwards a change of user could no
  // longer be noticed.
  const auto ownerBefore = s.holdOwner;
  pruneDesktopProtocolHolds();
  std::optional<psox::OutboundIndex> previous;
  // Only a background reload for the same user may take over failed entries from the configuration
  // still running.
  if (Machine::current() == State::backgroundReload && ownerBefore == s.holdOwner && ProxyService::runningConfig())
    previous = WindowsRealityExit::outbounds(ProxyService::runningConfig());
  if (s.holds.empty() && !previous) return;
  const auto fresh = WindowsRealityExit::outbounds(config);
  for (const auto& tag : fresh.tags()) {
    if (tag.starts_with("__zvk_recovery_") || psox::AndroidRecoveryConfig::isRealityMember(tag)) continue;
    auto exit = WindowsRealityExit::resolve(fresh, tag);
    if (!exit || !exit->trojan()) continue;
    // An entry inherited as failed settles this exit, so its hold is not consulted.
    if (previous && exit->inheritFailedEntry(*previous, fresh)) continue;
    if (!s.holds.count(desktopProtocolHoldKey(*exit))) continue;
    exit->selected(exit->usingTrojan() ? *exit->trojanTag() : exit->trojan()->value("tag", std::string()));
  }
}

// Answers from the cache when this attempt's lookup is done, else runs the lookup through
// SharedPending. Any exception becomes "unknown".
Task<std::string> ExitVerification::windowsCoreVersion() {
  auto& v = state().version;
  const auto attempt = ProxyService::currentAttemptId();
  if (v.attemptId == attempt && v.done) co_return v.text;
  // A lookup still pending for the same attempt keeps its cache entry; otherwise the entry starts
  // afresh.
  if (v.attemptId != attempt || !v.lookup.pending()) {
    v.attemptId = attempt;
    v.text = "unknown";
    v.done = false;
  }
  const int port = SessionPorts::controllerPort();
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): SharedPending holds it in its frame until the task ends
  std::function<Task<std::string>()> start = [attempt, port]() -> Task<std::string> {
    const auto secret = port >= 1 ? ProxyService::controllerSecretFor(port) : std::nullopt;
    auto text = co_await psox::WindowsReality::coreVersion(port, secret);
    auto& version = state().version;
    // A late answer for an older attempt, or one that arrives after attemptId was reset, is not
    // stored.
    if (version.attemptId == attempt) {
      version.text = text;
      version.done = true;
    }
    co_return text;
  };
  try {
    co_return co_await v.lookup.run(start);
  } catch (const std::exception&) {
    // `done` stays false here, so the next call looks up again.
    co_return "unknown";
  }
}

// Reads the cache only and starts no lookup; an older attempt's report never gets a newer core's
// version.
std::string ExitVerification::coreVersionFor(const std::string& attemptId) {
  const auto& v = state().version;
  return v.attemptId == attemptId ? v.text : "unknown";
}

// `exit` and `attempt` are borrowed and must outlive the task. The guard is asked again after the
// waits, and a connection that changed yields cancelled() instead of a result.
Task<WindowsRealityResult> ExitVerification::verifyDesktopReality(WindowsRealityExit& exit, StillCurrent isCurrent,
                                                                  psox::WindowsProtocolAttempt* attempt,
                                                                  OnSelector onSelector, bool waitForController) {
  if (!isCurrent()) co_return WindowsRealityResult::cancelled();
  const int port = SessionPorts::controllerPort();
  auto& clock = core::Clock::current();

  if (waitForController) {
    // Up to three lookups, each "unknown" followed by 250 ms, so at most 750 ms of sleep.
    // Verification goes on even if the version is still unknown.
    for (int round = 0; round < 3; ++round) {
      const auto version = co_await windowsCoreVersion();
      if (version != "unknown") break;
      if (!isCurrent()) co_return WindowsRealityResult::cancelled();
      // Without this reset the finished "unknown" would be served from the cache and the next
      // round would ask nothing.
      state().version.attemptId.reset();
      co_await clock.sleep(std::chrono::milliseconds(250));
      if (!isCurrent()) co_return WindowsRealityResult::cancelled();
    }
  }
  auto executor = co_await asio::this_coro::executor;
  // Detached, so that probing does not wait for the version.
  core::spawnDetached(executor, lookUpCoreVersion());

  // Pruning comes first, so an expired hold or another user's does not count as held below.
  pruneDesktopProtocolHolds();
  const auto key = desktopProtocolHoldKey(exit);
  const bool held = exit.failedEntryHeld() || state().holds.count(key) > 0;

  // The node data still produce this exit.
  StillCurrent stillAssigned = [&exit, isCurrent] {
    if (!isCurrent()) return false;
    Json node = selectedNode();
    const auto tag = exit.tag();
    // The tags of the selected node are checked against the selected node; any other tag is a
    // rule's exit, whose node is looked up by id. A node not found is passed on as null.
    if (tag != "trojan-out" && tag != psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node)) {
      const auto found = core::RuleStorage::findNodeById(psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(tag));
      node = found ? *found : Json();
    }
    return !psox::WindowsReality::exitChanged(node, &exit, false);
  };

  // Shared by the two callbacks below: select writes the last selector error, step adds it to the
  // attempt when the selection failed.
  auto selectionError = std::make_shared<std::string>();
  psox::WindowsReality::Step step = [attempt, selectionError, onSelector](const std::string& name, const std::string& protocol,
                                                   const std::string& failStage, const std::string& result) {
    if (attempt) {
      attempt->record(name, protocol, failStage, result);
      if (result == "selection_failed" && !selectionError->empty())
        attempt->record("selection_error", protocol, "selector", *selectionError);
    }
    // "reused" changed nothing, so the listener is not called for it.
    if (name == "protocol_selection" && result != "reused" && onSelector) onSelector(protocol, result == "selected");
  };
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): verify holds it in its frame until the task ends
  psox::WindowsReality::Probe probe = [port, stillAssigned](const std::string& tag, bool confirm) -> Task<psox::WindowsRealityProbe> {
    auto answer = psox::WindowsRealityProbe::controllerUnavailable;
    // Only controllerUnavailable is retried, up to three probes with 500 ms between them; any
    // other answer ends the loop at once.
    for (int i = 0; i < 3; ++i) {
      // Read anew in each round, and only while the captured port is still the session's
      // controller port.
      const auto secret = port > 0 && port == SessionPorts::controllerPort() ? ProxyService::controllerSecretFor(port) : std::nullopt;
      answer = co_await psox::WindowsReality::probe(port, tag, confirm, secret);
      if (answer != psox::WindowsRealityProbe::controllerUnavailable || i == 2) break;
      co_await core::Clock::current().sleep(std::chrono::milliseconds(500));
      if (!stillAssigned()) break;
    }
    co_return answer;
  };
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): verify holds it in its frame until the task ends
  psox::WindowsReality::Select select = [port, stillAssigned, selectionError](const std::string& selector, const std::string& member) -> Task<bool> {
    for (int i = 0; i < 3; ++i) {
      const bool ok = co_await ProxyService::clashApiSelectOutbound(port, selector, member, stillAssigned);
      if (ok) {
        // Clears the error of an earlier round, so a selection that succeeded on retry does not
        // leave it behind.
        selectionError->clear();
        co_return true;
      }
      *selectionError = ProxyService::lastSelectorError();
      if (i == 2 || !stillAssigned()) co_return false;
      co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
    }
    co_return false;
  };

  auto result = co_await psox::WindowsReality::verify(exit, stillAssigned, held, step, probe, select);
  // Must stay ahead of the hold: a result for a replaced connection or node may not affect later
  // starts.
  if (!stillAssigned()) co_return WindowsRealityResult::cancelled();
  if (result.fallbackResult == "succeeded") {
    // A fallback that succeeds at 5,000 holds until 1,805,000; a later success for the same key
    // overwrites the end.
    state().holds[key] = holdClockMs() + kProtocolHoldMs;
    ProbeTargets::invalidate("windows_protocol_fallback");
  }
  co_return result;
}

Task<void> ExitVerification::verifyWindowsRuleExits(bool afterLoad) {
  auto& s = state();
  const auto config = ProxyService::runningConfig();
  // No co_await lies between this check and setting ruleExitRun, so a second call on the same
  // thread cannot slip in between.
  if (!config || s.ruleExitRun || Machine::current() != State::connected) co_return;
  const auto index = WindowsRealityExit::outbounds(config);
  const auto mainTag = WindowsRealityExit::mainTag(index);
  const auto guard = desktopRealityGuard(config);

  // Shared, lazily consumed: no exit is verified twice in one run.
  auto tags = std::make_shared<std::vector<std::string>>(psox::SelfHealTargets::referencedTags(*config));
  auto next = std::make_shared<std::size_t>(0);
  // Both workers hold copies of this closure, but the copies share the cursor through `next`. It
  // advances before the checks, so skipped tags are consumed too.
  auto take = [tags, next, index, mainTag, afterLoad]() -> std::optional<WindowsRealityExit> {
    while (*next < tags->size()) {
      const auto& tag = (*tags)[(*next)++];
      if (tag == "trojan-out" || tag == mainTag) continue;
      auto exit = WindowsRealityExit::resolve(index, tag);
      if (!exit) continue;
      // Outside the run after a load, exits already on trojan are left alone.
      if (!afterLoad && exit->usingTrojan()) continue;
      return exit;
    }
    return std::nullopt;
  };

  const auto token = std::make_shared<int>(0);
  s.ruleExitRun = token;
  // Capture-free: the two spawned runs own their copies, whatever becomes of this frame.
  auto worker = [](auto guard, auto take, bool afterLoad) -> Task<void> {
    while (guard() && Machine::current() == State::connected) {
      auto exit = take();
      if (!exit) break;
      const std::string source = afterLoad ? "rule_load" : "rule";
      const bool silent = Machine::current() == State::backgroundReload || source == "rule";
      psox::WindowsProtocolAttempt attempt(ProxyService::currentAttemptId(), windowsExitNodeId(*exit), "rule", source, silent);
      auto result = co_await verifyDesktopReality(*exit, guard, &attempt);
      // The connection may have changed during the verification; its result is then not reported.
      if (guard()) ProtocolReports::reportWindowsReality(attempt, result);
    }
  };
  std::exception_ptr failure;
  try {
    auto executor = co_await asio::this_coro::executor;
    auto done = std::make_shared<int>(0);
    // Never expires by itself: it serves as a latch that the second finishing worker opens by
    // cancelling it.
    asio::steady_timer both(executor, asio::steady_timer::time_point::max());
    // Called for a worker that threw as well, so one failure cannot leave the wait hanging; the
    // exception is ignored. It refers to `both`, which lives in this frame until the wait ends.
    auto finish = [done, &both](std::exception_ptr) {
      if (++*done == 2) both.cancel();
    };
    asio::co_spawn(executor, worker(guard, take, afterLoad), finish);
    asio::co_spawn(executor, worker(guard, take, afterLoad), finish);
    boost::system::error_code ec;
    co_await both.async_wait(asio::redirect_error(useTask, ec));
  } catch (...) {
    // Kept for later because co_await is not allowed inside a handler, and the cleanup below must
    // run first.
    failure = std::current_exception();
  }
  // Clears only this run's marker, not one set by a later run.
  if (s.ruleExitRun == token) s.ruleExitRun.reset();
  // Calls made for a new configuration during this run were dropped, so it gets its own run here.
  // This has to follow the reset above, or that run would be dropped as well.
  if (ProxyService::runningConfig() != config && Machine::current() == State::connected) {
    auto executor = co_await asio::this_coro::executor;
    core::spawnDetached(executor, verifyWindowsRuleExits(true));
  }
  if (failure) std::rethrow_exception(failure);
}

bool ExitVerification::desktopRealityConfigChanged(const std::shared_ptr<Json>& config) {
  return psox::WindowsReality::configChanged(config, selectedNode(), NativeStart::collectAllVisibleNodes());
}

// A connected session is stopped the ordinary way, one in transition is stopped natively, and in
// other states nothing happens.
Task<void> ExitVerification::revokeRealitySelection() {
  if (Machine::current() == State::connected) {
    co_await ProxyService::stopProxy(true);
    co_return;
  }
  if (!Machine::isTransitioning()) co_return;
  // Set before the wait, so that guards already handed out fail from here on.
  ProxyService::markManualDisconnectRequested("reality_node_revoked");
  const auto id = ProxyService::currentAttemptId();
  const auto stopped = co_await core::withTimeout(StopReload::stopNative(false, "reality_node_revoked"), std::chrono::seconds(8));
  (void)stopped;
  // The outcome of the stop is not consulted: after at most eight seconds the state is forced. A
  // newer attempt or a withdrawn disconnect request keeps its own state.
  if (ProxyService::currentAttemptId() == id && ProxyService::manualDisconnectRequested())
    Machine::forceTransition(State::disconnected, "reality_node_revoked");
}

// Also forgets the clock start, so the next holdClockMs call returns 0.
void ExitVerification::resetForTests() { state() = Statics{}; }

}  // namespace zvk::proxy
