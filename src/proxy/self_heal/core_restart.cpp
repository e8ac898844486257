/*
 * Decides whether an unresponsive core gets restarted. A trigger first passes guards that need no
 * waiting, then asks the controller, checks again that nothing changed during the wait, and only
 * then records the time and hands over to the restart. The restart repeats the main guards,
 * reserves from the recovery budget and moves the state machine before the full restart. A shared
 * token marks the check in flight; clearing or replacing it makes that check void.
 */
#include "proxy/self_heal/core_restart.h"

#include <memory>

#include "core/async/clock.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "psox/exit/outbound_probe.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::optional<std::int64_t> lastRestartMs;  // kept across stops
  std::shared_ptr<int> token;
};
Statics& state() {
  static Statics s;
  return s;
}

void log(const std::string& text) { dataPlaneLog(text); }
const char* flag(bool value) { return value ? "true" : "false"; }
std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

// The answer has three values: true, false, or empty for unknown. Without a positive port no
// secret is looked up.
Task<std::optional<bool>> controllerAnswers(int port) {
  const auto secret = port > 0 ? ProxyService::controllerSecretFor(port) : std::nullopt;
  co_return co_await psox::OutboundProbe::responsive(port, secret);
}

}  // namespace

std::optional<std::int64_t> CoreRestart::lastRestartMs() { return state().lastRestartMs; }
// Clears only the token, so the cooldown still counts from the last recorded restart.
void CoreRestart::dropToken() { state().token.reset(); }

Task<void> CoreRestart::maybeTrigger(std::string reason) {
  auto& s = state();
  const auto now = nowMs();
  // With a last restart at 1,000,000 ms, a trigger at 1,299,999 is skipped and one at 1,300,000
  // goes on.
  if (s.lastRestartMs && now - *s.lastRestartMs < kCooldownMs) {
    log("restart skipped: cooldown lastAt=" + std::to_string(*s.lastRestartMs));
    co_return;
  }
  const bool manual = ProxyService::manualDisconnectRequested();
  if (manual || Machine::isTransitioning() || FailoverSession::running()) {
    log(std::string("restart skipped: manual=") + flag(manual) + ", transitioning=" + flag(Machine::isTransitioning()) +
        ", session=" + flag(FailoverSession::running()));
    co_return;
  }
  auto& shared = SelfHealShared::get();
  if (shared.networkFaulty(now)) {
    log("restart deferred: network unstable window until=" + std::to_string(*shared.networkFaultUntilMs));
    co_return;
  }
  // One check at a time: a trigger arriving during the probe returns here without a log line.
  if (s.token) co_return;
  // Only the pointer's identity matters, not the 0. The local copy keeps the address in use, so a
  // later token can never compare equal to this one.
  const auto token = std::make_shared<int>(0);
  s.token = token;
  const auto generation = SelfHeal::generation();
  const auto counter = Machine::transitionCounter();
  const int port = SessionPorts::controllerPort();
  try {
    const auto answer = co_await controllerAnswers(port);
    auto& st = state();
    // Other work may run while the probe is awaited, so every condition is read afresh. The
    // transition counter also catches a state that left connected and came back, which the state
    // alone would not show.
    const bool stale = st.token != token || generation != SelfHeal::generation() || port != SessionPorts::controllerPort() ||
                       counter != Machine::transitionCounter() || Machine::current() != State::connected ||
                       ProxyService::manualDisconnectRequested() || FailoverSession::running() ||
                       SelfHealShared::get().networkFaulty(nowMs());
    if (stale) {
      if (st.token == token) st.token.reset();
      co_return;
    }
    // True and empty both differ from false, so only a definite "no answer" leads to a restart.
    if (answer != false) {
      log("controller responsive or unknown; skip same-config restart");
      st.token.reset();
      co_return;
    }
    // Recorded before the restart is awaited, so triggers arriving meanwhile already meet the
    // cooldown.
    st.lastRestartMs = nowMs();
    DataPlane::clearFailCounts();
    log("controller unresponsive, restart silent=true reason=" + reason);
    co_await restartForSelfHeal();
  } catch (...) {
    // Released only if still ours; after dropToken() a newer check may hold its own token.
    if (state().token == token) state().token.reset();
    throw;
  }
  if (state().token == token) state().token.reset();
}

Task<void> CoreRestart::restartForSelfHeal() {
  if (ProxyService::manualDisconnectRequested()) {
    serviceLog().log("[self-heal] _restartForSelfHeal skipped: manual disconnect requested");
    co_return;
  }
  if (Machine::isTransitioning()) {
    serviceLog().log("[self-heal] _restartForSelfHeal skipped: isTransitioning");
    co_return;
  }
  auto& shared = SelfHealShared::get();
  if (shared.networkFaulty(nowMs())) {
    serviceLog().log("[self-heal] _restartForSelfHeal deferred: network unstable window until=" + std::to_string(*shared.networkFaultUntilMs));
    co_return;
  }
  // Reserved after the guards above, so a restart they refuse uses none of the budget. This takes
  // wall-clock time, while the cooldown uses the monotonic clock.
  if (!shared.recoveryBudget.reserve(core::Clock::current().wallMs())) {
    serviceLog().log("[self-heal] _restartForSelfHeal deferred: Windows recovery budget");
    co_return;
  }
  if (Machine::current() != State::connected) co_return;
  // There is no co_await between the first guard and this transition, so no other coroutine on
  // this thread can change the state in between.
  Machine::transition(State::backgroundReload, "self_heal_core_unresponsive");
  co_await StopReload::fullRestart("self_heal");
}

void CoreRestart::resetForTests() { state() = Statics{}; }

}  // namespace zvk::proxy
