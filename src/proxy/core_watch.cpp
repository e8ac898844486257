#include "proxy/core_watch.h"

#include <memory>

#include "core/async/cancel_token.h"
#include "core/async/spawn.h"
#include "proxy/proxy_service_internal.h"
#include "psox/exit/outbound_probe.h"

namespace zvk::proxy {

namespace {

std::shared_ptr<core::CancelToken>& token() {
  static std::shared_ptr<core::CancelToken> t;
  return t;
}

bool watching() {
  return Machine::current() == State::connected && !ProxyService::manualDisconnectRequested();
}

Task<std::optional<bool>> controllerAnswers() {
  const int port = SessionPorts::controllerPort();
  if (port <= 0) co_return std::nullopt;
  co_return co_await psox::OutboundProbe::responsive(port, ProxyService::controllerSecretFor(port));
}

Task<void> watch(std::shared_ptr<core::CancelToken> cancel) {
  int silent = 0;
  for (;;) {
    const bool ranOut = co_await core::Clock::current().sleep(CoreWatch::kPeriod, *cancel);
    if (!ranOut || cancel->cancelled()) co_return;
    const auto state = Machine::current();
    if (state == State::disconnected || state == State::disconnecting) break;
    if (!watching()) {
      silent = 0;
      continue;
    }
    const auto counter = Machine::transitionCounter();
    const bool gone = co_await CoreWatch::runnerSaysCoreGone();
    std::optional<bool> answers;
    if (!gone) answers = co_await controllerAnswers();
    if (cancel->cancelled()) co_return;
    // A start, stop or reload meanwhile owns the core now.
    if (Machine::transitionCounter() != counter || !watching()) {
      silent = 0;
      continue;
    }
    if (answers == false) ++silent;
    if (answers == true) silent = 0;
    if (!gone && silent < CoreWatch::kSilentChecks) continue;
    const std::string reason = gone ? "core_exited" : "core_unresponsive";
    serviceLog().log("core watch: core lost (" + reason + "), starting it again");
    silent = 0;
    Machine::transition(State::reconnecting, "core_lost:" + reason);
    co_await StopReload::fullRestart("core_lost");
    if (cancel->cancelled()) co_return;
  }
  if (token() == cancel) token().reset();
}

}  // namespace

Task<bool> CoreWatch::runnerSaysCoreGone() {
  const bool modeFour = asInt(appdata::AppData::selectedProxyModeValue()) == 4;
  runner::ProxyServiceChannel channel;
  const auto reply = co_await channel.checkVpnIsOpen(ProxyService::isTunModeActive() && !modeFour);
  co_return reply.ok() && reply.boolValue() == false;
}

void CoreWatch::start(asio::any_io_executor executor) {
  if (token()) return;
  token() = std::make_shared<core::CancelToken>();
  core::spawnDetached(executor, watch(token()));
}

void CoreWatch::stop() {
  if (!token()) return;
  token()->cancel();
  token().reset();
}

bool CoreWatch::running() { return token() != nullptr; }

}  // namespace zvk::proxy
