// One whole troubleshooter run on loopback, disconnected after a failed
// connect: the fifteen checks over the real platform, the stand-in runner
// in-process (every isolated probe core a stand-in core process), Debian's
// trojan servers as the nodes and the stand-in service as the API. Reports
// the run's total time, the time of each check (the W6, W13, W14, W11 chain
// runs one after the other within the 29 s) and of each probe core's start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/request/tls_policy.h"
#include "api/roots/cloud_api.h"
#include "core/net/loopback_rule.h"
#include "psox/exit/probe_targets.h"
#include "psox/exit/windows_reality.h"
#include "troubleshoot/checks/windows_checks.h"
#include "troubleshoot/engine/diag_run.h"
#include "troubleshoot/platform/testing/standin_runner_fixture.h"

namespace {

using namespace zvk;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point began) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

// The runner's channels, timing the calls that start isolated probe cores.
class TimedChannels final : public runner::Channels {
 public:
  explicit TimedChannels(runner::Channels& inner) : inner_(inner) {}
  runner::Subscription subscribe(const std::string& channel, EventHandler handler) override {
    return inner_.subscribe(channel, std::move(handler));
  }
  runner::Subscription handle(const std::string& channel, CallHandler handler) override {
    return inner_.handle(channel, std::move(handler));
  }
  std::vector<double> probeStartsMs;

 protected:
  Task<runner::CallResult> send(std::string channel, std::string method, Json argument, Ms timeout) override {
    const auto began = SteadyClock::now();
    const bool probeStart = method == "diagProbeStart";
    auto result = co_await inner_.invoke(std::move(channel), std::move(method), std::move(argument), timeout);
    if (probeStart) probeStartsMs.push_back(msSince(began));
    co_return result;
  }

 private:
  runner::Channels& inner_;
};

// The platform tests' stand-in runner set-up, plus the service and every
// public target pointed at loopback.
class WholeRun final : public troubleshoot::testing::StandinRunnerTest {
 public:
  void TestBody() override {}

  void up() {
    // Whatever would leave the machine is refused, and the bench fails.
    core::LoopbackRule::enforce(true);
    SetUpTestSuite();
    SetUp();
    api::Api::resetForTests();
    api::Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
    api::Api::setUserToken("token-a");
    // W3 compares the computer's clock with the service's.
    service_->setServerTimeMs(core::Clock::current().wallMs());
    appdata::AppData::localData["user"] = {{"user_id", 42}};
    appdata::AppData::pageLinkData = {{"base_url", service_->tlsRoot()}};
    psox::ProbeTargets::plainCheckUrls = {service_->plainRoot() + "/generate_204", service_->plainRoot() + "/generate_204"};
    psox::ProbeTargets::exitIpUrl = service_->tlsRoot() + "/exit-ip";
    psox::WindowsReality::connectivityCheckUrl = service_->tlsRoot() + "/generate_204";
    psox::WindowsReality::secondaryConnectivityCheckUrl = service_->tlsRoot() + "/generate_204";
    psox::WindowsReality::traceUrl = reference();
    psox::ProbeTargets::geolocationHost = service_->tlsRoot().substr(service_->tlsRoot().find("://") + 3);
    api::CloudApi::setBuiltInFallbackUrls({service_->plainRoot() + "/ep/api.json"});
    api::CloudApi::setIpEchoUrl(service_->plainRoot() + "/echo");
    timed_ = std::make_unique<TimedChannels>(runner_->channels());
    scopedTimed_ = std::make_unique<runner::ScopedChannels>(*timed_);
  }

  void down() {
    scopedTimed_.reset();
    timed_.reset();
    api::Api::setUserToken("");
    api::Api::resetForTests();
    appdata::AppData::pageLinkData = Json::object();
    TearDown();
    TearDownTestSuite();
    core::LoopbackRule::enforce(std::nullopt);
  }

  struct Outcome {
    double totalMs = 0;
    std::map<std::string, double> checkMs;
    std::vector<double> probeStartsMs;
    std::map<std::string, int> statuses;
  };

  Outcome once() {
    timed_->probeStartsMs.clear();
    troubleshoot::WindowsDiagPlatformOptions options;
    options.nodeProbeTarget = target();
    options.nodeProbeReference = reference();
    auto platform = std::make_shared<troubleshoot::WindowsDiagPlatform>(options);
    std::map<std::string, SteadyClock::time_point> began;
    Outcome outcome;
    std::unique_ptr<troubleshoot::DiagRun> diagRun;
    auto onChange = [&] {
      for (const auto& [id, result] : diagRun->results()) {
        if (result.status == troubleshoot::DiagStatus::running) {
          began.try_emplace(id, SteadyClock::now());
        } else if (result.status != troubleshoot::DiagStatus::pending && began.contains(id) &&
                   !outcome.checkMs.contains(id)) {
          outcome.checkMs[id] = msSince(began[id]);
        }
      }
    };
    diagRun = std::make_unique<troubleshoot::DiagRun>(
        io_.get_executor(), "bench", onChange, troubleshoot::DiagRunPlatform::of(platform), "fail_toast",
        troubleshoot::checks::windowsChecks(platform), [](Json) -> Task<void> { co_return; });
    const auto start = SteadyClock::now();
    run(diagRun->start());
    outcome.totalMs = msSince(start);
    for (const auto& [id, result] : diagRun->results()) ++outcome.statuses[std::string(troubleshoot::statusName(result.status))];
    outcome.probeStartsMs = timed_->probeStartsMs;
    return outcome;
  }

 private:
  std::unique_ptr<TimedChannels> timed_;
  std::unique_ptr<runner::ScopedChannels> scopedTimed_;
};

void BM_WholeRun(benchmark::State& state) {
  WholeRun environment;
  environment.up();
  // Means over the runs; the probe cores by their order within a run.
  std::map<std::string, double> sums;
  std::size_t probeCores = 0;
  for (auto _ : state) {
    const auto outcome = environment.once();
    state.SetIterationTime(outcome.totalMs / 1000.0);
    for (const auto& [id, ms] : outcome.checkMs) sums[id + "_ms"] += ms;
    for (std::size_t i = 0; i < outcome.probeStartsMs.size(); ++i) {
      sums["probe_core_" + std::to_string(i + 1) + "_start_ms"] += outcome.probeStartsMs[i];
    }
    probeCores += outcome.probeStartsMs.size();
    for (const auto& [status, count] : outcome.statuses) sums["results_" + status] += count;
  }
  environment.down();
  if (!core::LoopbackRule::refusals().empty()) state.SkipWithError("the run left loopback");
  const auto runs = static_cast<double>(state.iterations());
  for (const auto& [name, sum] : sums) state.counters[name] = sum / runs;
  state.counters["probe_cores_per_run"] = static_cast<double>(probeCores) / runs;
}
BENCHMARK(BM_WholeRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
