// zvk-dev health [--root URL] [--stalls N] [--user ID]
// Signs in a demo account, lets the network-stall monitor observe N stalls
// (each published: a start and an end event), then delivers the queue through
// the API client until it is empty or a delivery is not confirmed, printing
// the queue after every delivery. ZVK_STANDIN_TRUST and ZVK_LOG as for the api
// command. Exits 0 when every event was confirmed.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "api/api.h"
#include "api/telemetry/network_health_telemetry.h"
#include "appdata/app_data.h"
#include "commands.h"
#include "core/async/spawn.h"
#include "core/crypto/random.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/util/text.h"
#include "diag/extra_sentry_features.h"

namespace zvk::dev {

namespace {

int usage() {
  std::fprintf(stderr, "usage: zvk-dev health [--root URL] [--stalls N] [--user ID]\n");
  return 2;
}

// Every event id's first word a multiple of 100, so that each stall is published.
psox::WindowsNetworkStall::Random sampledRandom() {
  return [draw = std::make_shared<int>(0)] {
    const auto bytes = core::crypto::randomBytes(4);
    std::uint32_t value =
        std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    if ((*draw)++ % 4 == 0) value -= value % 100;
    return value;
  };
}

void printQueue(const char* when) {
  using Telemetry = api::NetworkHealthTelemetry;
  Json ids = Json::array();
  for (const auto& entry : Telemetry::queue()) {
    ids.push_back(entry.report->value("phase", "") + " " + entry.report->value("event_id", ""));
  }
  Json line = {{"after", when}, {"queued", ids}, {"failures", Telemetry::failureCount()}};
  if (const auto retry = Telemetry::retryAtMonoMs()) {
    line["retry_in_s"] = (*retry - core::Clock::current().monotonicMs()) / 1000;
  }
  std::cout << line.dump() << std::endl;
}

}  // namespace

int healthCommand(const Args& args) {
  using Telemetry = api::NetworkHealthTelemetry;
  std::string root;
  std::int64_t stalls = 2;
  std::int64_t userId = 10001;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--root") {
      root = args[i + 1];
    } else if (args[i] == "--stalls" || args[i] == "--user") {
      const auto value = core::text::parseInt(args[i + 1]);
      if (!value || *value < 1 || (args[i] == "--stalls" && *value > 64)) return usage();
      (args[i] == "--stalls" ? stalls : userId) = *value;
    } else {
      return usage();
    }
  }
  if (!applyStandinEnvironment()) return 1;
  try {
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    core::runToEnd(io, api::Api::initEnvironment());
    if (!root.empty()) api::Api::setRuntimeApiRootUrl(root);
    appdata::AppData::localData["user"] = Json{{"user_id", userId}};
    api::Api::setUserToken("zvk-dev-demo-token");
    diag::ExtraSentryFeatures::setAccountSource(
        [] { return diag::ExtraSentryFeatures::Account{Telemetry::user(), api::Api::userToken()}; });
    diag::ExtraSentryFeatures::setEnabled(true);
    Telemetry::bind(io.get_executor(), sampledRandom());

    auto& monitor = Telemetry::windowsStall();
    for (std::int64_t n = 0; n < stalls; ++n) {
      const auto scope = monitor.scope();
      monitor.observe(scope, 2 * n, true, false, true, "ethernet", std::string("trojan"));
      monitor.observe(scope, 2 * n + 1, true, true, true, "ethernet", std::string("trojan"));
    }
    printQueue("monitor");
    bool confirmed = true;
    while (!Telemetry::queue().empty() && confirmed) {
      const auto before = Telemetry::queue().size();
      core::runToEnd(io, Telemetry::drain());
      printQueue("delivery");
      confirmed = Telemetry::queue().size() < before;
    }
    Json snapshot = Json::array();
    if (const auto* current = diag::ExtraSentryFeatures::snapshot()) {
      for (const auto& entry : current->networkHealth()) snapshot.push_back(entry.record);
    }
    std::cout << Json{{"crash_report_snapshot", snapshot}}.dump() << std::endl;
    return confirmed ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev health: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::dev
