/*
 * Keeps the monitor's events in memory and posts them from coroutines on one bound executor.
 * Events enter through record(), which drops them unless an account is signed in, and leave
 * through drain(), which sync() and the periodic timer both start. All of it shares one
 * process-wide State without a lock, so what keeps it consistent is the order of steps between two
 * co_await points. bind() has to come first: until then sync() starts neither timer nor delivery.
 */
#include "api/telemetry/network_health_telemetry.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "api/api.h"
#include "api/telemetry/client_log.h"
#include "api/telemetry/network_health_receipt.h"
#include "appdata/app_data.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/util/tools.h"
#include "diag/extra_sentry_features.h"

namespace zvk::api {

namespace {

constexpr const char* kMerchantId = "1001";
constexpr int kMaxFailures = 4;
constexpr std::int64_t kMaxDelayS = 900;
constexpr std::int64_t kJitterS = 30;  // 0..29 s on top of the delay

struct State {
  std::optional<asio::any_io_executor> executor;
  psox::WindowsNetworkStall::Random random;
  std::unique_ptr<psox::WindowsNetworkStall> stall;
  std::deque<NetworkHealthTelemetry::Entry> queue;
  std::string queueOwner;
  bool draining = false;
  int failures = 0;
  // A back-off lives only in this process, so it is measured on the monotonic clock.
  std::optional<std::int64_t> retryAtMono;
  // Engaged once the periodic loop has been started, so it doubles as the mark that keeps sync()
  // from starting a second one.
  std::optional<core::CancelToken> timer;
};

State& state() {
  static State s;
  return s;
}

core::Logger& log() { return core::Logger::get("/common/NetworkHealthTelemetry"); }

std::int64_t monoNow() { return core::Clock::current().monotonicMs(); }

// Takes the token by value, so the coroutine keeps its own copy across suspensions. The delivery
// is detached instead of awaited: a slow post does not delay the next tick, and a tick that meets
// a running delivery ends at the draining flag.
Task<void> periodic(core::CancelToken stop) {
  auto executor = co_await asio::this_coro::executor;
  const auto period = std::chrono::duration_cast<core::Clock::Ms>(NetworkHealthTelemetry::kPeriod);
  for (;;) {
    const bool fired = co_await core::Clock::current().sleep(period, stop);
    if (!fired) co_return;
    core::spawnDetached(executor, NetworkHealthTelemetry::drain());
  }
}

void backOff() {
  auto& s = state();
  s.failures = std::min(s.failures + 1, kMaxFailures);
  // With the count already raised, the first failure gives 2 * 60 = 120 s, then 240, 480 and 960
  // cut to 900. The jitter is added after the cut, so the longest wait is 929 s.
  const std::int64_t delay = std::min((std::int64_t{1} << s.failures) * 60, kMaxDelayS) + core::Tools::randInt(0, kJitterS);
  s.retryAtMono = monoNow() + delay * 1000;
  log().log("网络健康上报未确认，" + std::to_string(delay) + " 秒后重试");
}

}  // namespace

void NetworkHealthTelemetry::bind(asio::any_io_executor executor, psox::WindowsNetworkStall::Random random) {
  auto& s = state();
  s.executor = std::move(executor);
  s.random = std::move(random);
}

psox::WindowsNetworkStall& NetworkHealthTelemetry::windowsStall() {
  auto& s = state();
  if (!s.stall) {
    if (!s.executor) throw std::logic_error("NetworkHealthTelemetry::bind must come before the monitor is used");
    // The lambdas look up version and owner when called, so a later sign-in is seen without
    // building a new monitor.
    s.stall = std::make_unique<psox::WindowsNetworkStall>(
        *s.executor, [] { return appdata::AppData::appVersion; }, [] { return owner(); },
        [](const Json& event) { record(event); }, s.random);
  }
  return *s.stall;
}

std::int64_t NetworkHealthTelemetry::user() {
  try {
    return appdata::AppData::userId();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string NetworkHealthTelemetry::owner() {
  const auto id = user();
  if (id <= 0 || Api::userToken().empty()) return {};
  return std::string(kMerchantId) + ":" + std::to_string(id);
}

void NetworkHealthTelemetry::pruneWindowsQueue(const std::string& owner) {
  auto& s = state();
  // The owner holds the user id but not the token, so a renewed token for the same user keeps the
  // queue.
  if (owner != s.queueOwner) {
    s.queue.clear();
    s.queueOwner = owner;
  }
  const auto now = monoNow();
  std::erase_if(s.queue, [now](const Entry& entry) { return now - entry.queuedMonoMs > kMaxAgeMs; });
}

void NetworkHealthTelemetry::record(const Json& event) {
  try {
    pruneWindowsQueue(owner());
    auto& s = state();
    if (s.queueOwner.empty()) return;  // nobody signed in
    diag::ExtraSentryFeatures::health(event);
    if (s.queue.size() >= kQueueLimit) s.queue.pop_front();
    auto& clock = core::Clock::current();
    s.queue.push_back({clock.wallMs(), clock.monotonicMs(), std::make_shared<const Json>(event)});
  } catch (const std::exception& e) {
    log().log(std::string("网络健康事件入队失败: ") + e.what());
  }
}

void NetworkHealthTelemetry::sync() noexcept {
  try {
    diag::ExtraSentryFeatures::sync();
    auto& s = state();
    if (!s.executor) {
      log().log("网络健康上报尚未绑定事件循环");
      pruneWindowsQueue(owner());
      return;
    }
    if (!s.timer) {
      s.timer.emplace();
      core::spawnDetached(*s.executor, periodic(*s.timer));
    }
    windowsStall().scope();
    pruneWindowsQueue(owner());
    core::spawnDetached(*s.executor, drain());
  } catch (const std::exception& e) {
    log().log(std::string("网络健康同步失败: ") + e.what());
  }
}

Json NetworkHealthTelemetry::stallReport(const Json& event, std::int64_t userId) {
  return Json{{"type", "network_stall"},
              {"reason", event.value("phase", Json())},
              {"expected_account_id", userId},
              {"tags", {{"platform", "windows"}}},
              {"context", event}};
}

Task<void> NetworkHealthTelemetry::drain() {
  auto& s = state();
  if (s.draining) co_return;
  const std::string owner = NetworkHealthTelemetry::owner();
  if (owner.empty() || Api::deviceId().empty()) co_return;
  // An expired hold stays set, and only a confirmed drain clears it along with the count, so
  // another failure continues the series instead of restarting at 120 s.
  if (s.retryAtMono && monoNow() < *s.retryAtMono) co_return;
  // No co_await lies between the test of this flag and here, so two drains on the loop cannot both
  // pass. Each exit from here on has to clear it, or later drains would return at once.
  s.draining = true;
  const std::string token = Api::userToken();
  const std::int64_t userId = user();
  // An account switch stops the delivery without back-off: the old entries go at the next prune.
  auto sameAccount = [&] { return NetworkHealthTelemetry::owner() == owner && Api::userToken() == token; };
  bool confirmed = true;
  try {
    pruneWindowsQueue(owner);
    // Holds the reports by shared pointer because record() or a prune can change the queue while a
    // post is awaited, which would invalidate an iterator into it.
    std::vector<std::shared_ptr<const Json>> taken;
    for (const auto& entry : s.queue) {
      if (taken.size() == 2) break;
      taken.push_back(entry.report);
    }
    for (const auto& report : taken) {
      if (!report->is_object() || !sameAccount()) {
        s.draining = false;
        co_return;
      }
      const Json answer = co_await postClientLog(stallReport(*report, userId), {.connectTimeoutMs = 8000});
      if (!NetworkHealthReceipt::stallConfirmed(answer, *report)) {
        confirmed = false;
        break;
      }
      // The account may have changed during the post; the receipt then removes nothing, and the
      // failure count stays as it is.
      if (!sameAccount()) {
        s.draining = false;
        co_return;
      }
      // Matches the pointer, not the position or the content: the head may have been pushed out
      // meanwhile, and an equal event queued during the post must stay.
      std::erase_if(s.queue, [&](const Entry& entry) { return entry.report == report; });
    }
  } catch (const std::exception& e) {
    log().log(std::string("网络健康上报异常: ") + e.what());
    confirmed = false;
  }
  if (confirmed) {
    s.failures = 0;
    s.retryAtMono.reset();
  } else {
    backOff();
  }
  s.draining = false;
}

const std::deque<NetworkHealthTelemetry::Entry>& NetworkHealthTelemetry::queue() { return state().queue; }
const std::string& NetworkHealthTelemetry::queueOwner() { return state().queueOwner; }
bool NetworkHealthTelemetry::draining() { return state().draining; }
int NetworkHealthTelemetry::failureCount() { return state().failures; }
std::optional<std::int64_t> NetworkHealthTelemetry::retryAtMonoMs() { return state().retryAtMono; }

void NetworkHealthTelemetry::resetForTests() {
  auto& s = state();
  // Cancelled before the state is replaced, since the periodic loop holds its own copy of the
  // token and nothing could reach it afterwards.
  if (s.timer) s.timer->cancel();
  s = State{};
}

}  // namespace zvk::api
