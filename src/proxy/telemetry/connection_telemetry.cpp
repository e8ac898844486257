#include "proxy/telemetry/connection_telemetry.h"

#include <exception>
#include <map>

#include "api/api.h"
#include "api/telemetry/client_log.h"
#include "api/identity/build_identity.h"
#include "appdata/app_data.h"
#include "core/async/cancel_token.h"
#include "core/async/spawn.h"
#include "core/crypto/bytes.h"
#include "core/crypto/digest.h"
#include "core/log/logger.h"
#include "core/util/tools.h"

namespace zvk::proxy {

namespace {

constexpr std::size_t kMaxOpenAttempts = 16;

struct State {
  std::optional<asio::any_io_executor> executor;
  std::shared_ptr<core::StorageInterface> store;
  ConnectionTelemetry::MetricSink metric;
  ConnectionTelemetry::TraceOpener traces;
  std::shared_ptr<ConnectionSummary> summary;
  std::optional<core::CancelToken> timer;
  std::map<std::string, std::shared_ptr<ConnectionAttempt>> attempts;
};

State& state() {
  static State s;
  return s;
}

core::Logger& log() { return core::Logger::get("/common/ConnectionTelemetry"); }

std::string signInToken() {
  const auto* token = core::Tools::find(&appdata::AppData::apiBody, {"data", "user_data", "token"});
  return token && token->is_string() ? token->get<std::string>() : std::string();
}

Task<void> periodic(core::CancelToken token) {
  for (;;) {
    const bool ranOut = co_await core::Clock::current().sleep(ConnectionTelemetry::kSyncPeriod, token);
    if (!ranOut || token.cancelled()) co_return;
    ConnectionTelemetry::sync();
  }
}

std::optional<StartOutcome> stageOf(const std::string& word) {
  if (word == "prepare") return StartOutcome::prepare;
  if (word == "native") return StartOutcome::native;
  if (word == "ready") return StartOutcome::ready;
  return std::nullopt;
}

}  // namespace

void ConnectionTelemetry::bind(asio::any_io_executor executor, std::shared_ptr<core::StorageInterface> store) {
  auto& s = state();
  s.executor = std::move(executor);
  s.store = std::move(store);
}

void ConnectionTelemetry::unbind() {
  auto& s = state();
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  s.summary.reset();
  s.attempts.clear();
  s.executor.reset();
  s.store.reset();
}

void ConnectionTelemetry::setCrashSinks(MetricSink metric, TraceOpener traces) {
  auto& s = state();
  s.metric = std::move(metric);
  s.traces = std::move(traces);
}

std::optional<std::string> ConnectionTelemetry::owner() {
  const auto user = appdata::AppData::userId();
  if (user <= 0 || signInToken().empty()) return std::nullopt;
  return core::crypto::toHex(core::crypto::sha256("1001:" + std::to_string(user)));
}

Json ConnectionTelemetry::report(const Json& payload) {
  return {{"type", "connection_summary"}, {"reason", "daily"}, {"tags", {{"platform", "windows"}}}, {"context", payload}};
}

void ConnectionTelemetry::sync() {
  try {
    auto& s = state();
    const auto& identity = api::BuildIdentity::current();
    std::shared_ptr<core::StorageInterface> store = s.store;
    if (!store) store = appdata::AppData::store;
    if (!identity || !store || !s.executor) return;
    if (!s.summary) {
      SummaryOperations ops;
      // The store goes into each task's frame, not a closure the task outlives.
      using Store = std::shared_ptr<core::StorageInterface>;
      ops.load = [store] {
        return [](Store store) -> Task<std::optional<std::string>> { co_return co_await store->getString(kStoreKey); }(store);
      };
      ops.save = [store](std::string text) {
        return [](Store store, std::string text) -> Task<void> { co_await store->setString(kStoreKey, std::move(text)); }(
            store, std::move(text));
      };
      ops.send = [](Json payload) -> Task<std::optional<Json>> {
        if (api::Api::deviceId().empty() || !owner()) co_return std::nullopt;
        co_return co_await api::postClientLog(report(payload), {.connectTimeoutMs = kReportTimeoutMs});
      };
      ops.metric = s.metric;
      ops.openTrace = s.traces;
      ops.owner = [] { return owner(); };
      s.summary = ConnectionSummary::create(*s.executor, identity->version,
                                            api::BuildIdentity::shortCommit(identity->commit ? Json(*identity->commit) : Json()),
                                            std::move(ops));
    }
    core::spawnDetached(*s.executor, s.summary->sync());
    if (!owner()) {
      if (s.timer) s.timer->cancel();
      s.timer.reset();
    } else if (!s.timer) {
      s.timer.emplace();
      core::spawnDetached(*s.executor, periodic(*s.timer));
    }
  } catch (const std::exception& error) {
    log().log(std::string("sync error: ") + error.what());
  }
}

StartProtocol ConnectionTelemetry::requestedProtocol(const Json& node) {
  if (!node.is_object() || node.empty()) return StartProtocol::unknown;
  if (node.value("reality_only", Json()) == true) return StartProtocol::rvv;
  const auto protocols = node.value("protocols", Json());
  if (!protocols.is_array()) return StartProtocol::trojan;
  for (std::size_t i = 0; i < protocols.size() && i < 8; ++i)
    if (protocols[i].is_object() && protocols[i].value("type", Json()) == "vless-reality") return StartProtocol::rvv;
  return StartProtocol::trojan;
}

std::shared_ptr<ConnectionAttempt> ConnectionTelemetry::begin() {
  try {
    auto& s = state();
    if (!s.summary) sync();
    if (!s.summary) return nullptr;
    auto protocol = StartProtocol::unknown;
    if (s.summary->hasMetricSink() || s.summary->hasTraceSink()) {
      try {
        protocol = requestedProtocol(appdata::AppData::selectedNode());
      } catch (...) {
        protocol = StartProtocol::unknown;
      }
    }
    return s.summary->begin(protocol);
  } catch (const std::exception& error) {
    log().log(std::string("begin error: ") + error.what());
    return nullptr;
  }
}

void ConnectionTelemetry::attemptStage(const std::string& attemptId, const std::string& stage) {
  auto& attempts = state().attempts;
  auto found = attempts.find(attemptId);
  if (found == attempts.end()) {
    if (stage != "prepare") return;
    auto attempt = begin();
    if (!attempt) return;
    // An attempt whose finish never came must not pin memory.
    while (attempts.size() >= kMaxOpenAttempts) attempts.erase(attempts.begin());
    attempts.emplace(attemptId, std::move(attempt));
    return;
  }
  auto& attempt = *found->second;
  if (stage == "retry_native") {
    attempt.retryNative();
  } else if (stage == "retry_configuration") {
    attempt.retryConfiguration();
  } else if (const auto outcome = stageOf(stage)) {
    attempt.setStage(*outcome);
  }
}

void ConnectionTelemetry::attemptFinished(const std::string& attemptId, const std::string& outcome) {
  auto& attempts = state().attempts;
  auto found = attempts.find(attemptId);
  if (found == attempts.end()) return;
  auto attempt = std::move(found->second);
  attempts.erase(found);
  if (outcome == "successes") {
    attempt->finish(StartOutcome::successes);
  } else if (outcome == "cancelled") {
    attempt->finish(StartOutcome::cancelled);
  } else {
    attempt->finish(attempt->stage());
  }
}

std::shared_ptr<ConnectionSummary> ConnectionTelemetry::summary() { return state().summary; }
bool ConnectionTelemetry::timerRunning() { return state().timer.has_value(); }

void ConnectionTelemetry::resetForTests() {
  auto& s = state();
  if (s.timer) s.timer->cancel();
  s = State{};
}

}  // namespace zvk::proxy
