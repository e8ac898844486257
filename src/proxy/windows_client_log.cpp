#include "proxy/windows_client_log.h"

#include <algorithm>
#include <optional>

#include "api/api.h"
#include "api/telemetry/client_log.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/with_timeout.h"
#include "core/util/tools.h"

namespace zvk::proxy {

namespace {

// Without installed seams: the API request entry, the user token and the
// shell's local data; no software list (the runner is not reachable from here).
WindowsClientLogSeams defaultSeams() {
  WindowsClientLogSeams seams;
  seams.apiHasBaseAddress = [] { return !api::Api::getApiRootUrl().empty(); };
  seams.postClientLog = [](const Json& params) -> Task<Json> { co_return co_await api::postClientLog(params); };
  seams.signedIn = [] { return !api::Api::userToken().empty(); };
  seams.localData = [] { return appdata::AppData::localData; };
  return seams;
}

// The proxy service's static state for these reports.
struct State {
  WindowsClientLogSeams seams = defaultSeams();
  std::optional<Json> software;  // sorted keys of the last diagSoftware answer
  std::int64_t softwareAtMs = 0;
};
State& state() {
  static State s;
  return s;
}

constexpr std::int64_t kSoftwareReuseMs = 60000;

bool wantsSoftware(const Json& payload) {
  if (!payload.is_object()) return false;
  const auto type = payload.value("type", Json());
  if (type != "windows_protocol" && type != "connection_fail" && type != "windows_start_attempt") return false;
  const auto context = payload.find("context");
  return context != payload.end() && context->is_object() && !context->contains("software");
}

Task<Json> softwareKeys() {
  auto& s = state();
  const auto now = core::Clock::current().monotonicMs();
  if (s.software && now - s.softwareAtMs < kSoftwareReuseMs) co_return *s.software;
  Json keys = Json::array();
  if (!s.seams.diagSoftware) co_return keys;
  auto answer = co_await core::withTimeout(s.seams.diagSoftware(), std::chrono::milliseconds(1000));
  if (!answer || !answer->is_object()) co_return keys;
  std::vector<std::string> names;
  for (const auto& [name, value] : answer->items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  keys = names;
  s.software = keys;
  s.softwareAtMs = core::Clock::current().monotonicMs();
  co_return keys;
}

}  // namespace

void WindowsClientLog::install(WindowsClientLogSeams seams) {
  state() = State{};
  state().seams = std::move(seams);
}

void WindowsClientLog::uninstall() {
  state() = State{};
  state().seams = WindowsClientLogSeams{};
}

void WindowsClientLog::installDefaults() { state() = State{}; }

Task<psox::WindowsClientLogReceipt> WindowsClientLog::sendWindowsClientLog(Json payload) {
  using psox::WindowsClientLogReceipt;
  try {
    const auto& seams = state().seams;
    if (!seams.apiHasBaseAddress || !seams.apiHasBaseAddress() || !seams.postClientLog) co_return WindowsClientLogReceipt::retry;
    if (wantsSoftware(payload)) payload["context"]["software"] = co_await softwareKeys();
    const auto response = co_await seams.postClientLog(payload);
    co_return psox::windowsClientLogReceiptFromResponse(response);
  } catch (const std::exception&) {
    co_return WindowsClientLogReceipt::retry;
  }
}

std::string WindowsClientLog::windowsTelemetryOwner() {
  const auto& seams = state().seams;
  std::int64_t user = 0;
  if (seams.signedIn && seams.signedIn() && seams.localData) {
    try {
      user = core::Tools::getIntValue(seams.localData(), {"user", "user_id"});
    } catch (const std::exception&) {
      user = 0;
    }
  }
  return "1001:" + std::to_string(user);
}

std::unique_ptr<psox::WindowsClientLogQueue> WindowsClientLog::makeQueue(asio::any_io_executor executor) {
  return std::make_unique<psox::WindowsClientLogQueue>(
      std::move(executor), [](Json payload) { return sendWindowsClientLog(std::move(payload)); },
      [] { return windowsTelemetryOwner(); });
}

}  // namespace zvk::proxy
