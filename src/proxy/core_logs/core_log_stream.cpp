#include "proxy/core_logs/core_log_stream.h"

#include <exception>
#include <vector>

#include "api/telemetry/network_health_telemetry.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "runner/proxy_service_channel.h"

namespace zvk::proxy {

namespace {
core::Logger& log() { return core::Logger::get("/common/ProxyService"); }
}  // namespace

CoreLogStream& CoreLogStream::shared() {
  static CoreLogStream stream;
  return stream;
}

void CoreLogStream::resetForTests() {
  auto& state = *shared().state_;
  state.upstream.reset();
  state.listeners.clear();
}

void CoreLogStream::deliver(State& state, const Json& event) {
  std::string lines;
  if (event.is_string()) {
    lines = event.get<std::string>();
  } else if (event.is_array()) {
    for (const auto& line : event) {
      if (!lines.empty()) lines.push_back('\n');
      lines += line.is_string() ? line.get<std::string>() : line.dump();
    }
  } else if (!event.is_null()) {
    lines = event.dump();
  }
  // A listener may leave (or another join) while the lines are handed out.
  std::vector<Listener> current;
  for (const auto& [id, listener] : state.listeners) current.push_back(listener);
  for (const auto& listener : current) listener(lines);
}

runner::Subscription CoreLogStream::listen(Listener listener) {
  auto& state = *state_;
  const auto id = state.nextId++;
  state.listeners.emplace(id, std::move(listener));
  if (!state.upstream) {
    std::weak_ptr<State> weak = state_;
    state.upstream = runner::Channels::current().subscribe(runner::kLogStreamChannel, [weak](const Json& event) {
      if (auto s = weak.lock()) deliver(*s, event);
    });
  }
  std::weak_ptr<State> weak = state_;
  return runner::Subscription([weak, id] {
    auto s = weak.lock();
    if (!s) return;
    s->listeners.erase(id);
    if (s->listeners.empty()) s->upstream.reset();
  });
}

std::string CoreLogSettings::configuredLevel() {
  const auto stored = core::Settings::getNode("nodeLogLevel");
  if (!stored.is_string()) return "warn";
  const auto level = core::text::toLower(stored.get<std::string>());
  return level == "info" || level == "debug" || level == "warn" ? level : "warn";
}

Task<void> CoreLogSettings::setLogEnabled(std::string level) {
  const auto reply = co_await runner::ProxyServiceChannel().setLogEnabled(true, std::move(level));
  if (!reply.ok()) log().log("setLogEnabled error: " + reply.describe());
}

Task<void> CoreLogSettings::syncLogSettingsToNative() {
  try {
    api::NetworkHealthTelemetry::sync();
    // The reports often cannot reach the API before a connect: wait a little, then let them go on alone.
    auto& clock = core::Clock::current();
    const auto until = clock.now() + kDrainWait;
    while (api::NetworkHealthTelemetry::draining() && clock.now() < until)
      co_await clock.sleep(core::Clock::Ms(100));
    co_await setLogEnabled(configuredLevel());
  } catch (const std::exception& error) {
    log().log(std::string("_syncLogSettingsToNative error: ") + error.what());
  }
}

}  // namespace zvk::proxy
