// The connect road against the stand-in service too: the app signs in and
// fetches its node data from the service over HTTPS, posts its reports there,
// and runs the in-process stand-in core on the virtual clock with real I/O
// pumped between advances. Every node entry dials plainly from its own
// loopback address, so the echo names the entry that carried a request.
#pragma once


#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/testing/trusted_service.h"
#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "api/request/tls_policy.h"
#include "appdata/data_updates.h"
#include "core/async/clock.h"
#include "core/fs/path_text.h"
#include "core/rules/node_data_provider.h"
#include "core/testing/environment.h"
#include "proxy/app_seams.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/failover_reports.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/real_io_pump.h"
#include "proxy/testing/self_heal_reset.h"
#include "proxy/windows_client_log.h"
#include "psox/android_antiblock.h"
#include "psox/exit/windows_reality.h"
#include "service/service.h"
// The service road fetches its data through the shell's real update.
#include "shell/global.h"

namespace zvk::proxy::testing {

class ServiceRoadTest : public ProxyRoadTest {
 protected:
  static void SetUpTestSuite() {
    service_ = api::test_support::startTrustedService();
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    // The transport checks request times against the real clock.
    clock_.shiftWall(core::Clock::Ms(core::SystemClock().wallMs() - clock_.wallMs()));
    service_->clearFaults();
    service_->clearReceived();
    service_->setAppPatch(Json::object());
    for (int id = 1; id <= 4; ++id) service_->api().setNodePatch(id, Json::object());
    core::testing::setEnvironment("ZVK_APP_SUPPORT_DIR", core::fs::textOf(dir_ / "support"));
    api::Api::resetForTests();
    api::Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
    api::DataUpdatePolicy::resetForTests();
    shell::Global::resetDataForTests();
    shell::Global::installDataUpdates();
    appdata::AppData::localData = appdata::AppData::defaultLocalData();
    ExitVerification::resetForTests();
    testing::resetSelfHealForTests();
    SelfHealShared::get() = SelfHealShared{};
    ProxySeams::install(seams_.get());
    WindowsClientLog::installDefaults();
    savedCheck_ = psox::WindowsReality::connectivityCheckUrl;
    savedTrace_ = psox::WindowsReality::traceUrl;
    psox::WindowsReality::connectivityCheckUrl = service_->tlsRoot() + "/generate_204";
    psox::WindowsReality::traceUrl = "http://" + destination() + "/cdn-cgi/trace";
    const auto start = [this](const Json& request) {
      auto reply = startCore(request);
      if (core_) {
        core_->faults().setPlainDial({"*"});
        for (const auto& tag : refusedOutbounds) core_->faults().set(tag, standins::OutboundFault::refuse);
      }
      return reply;
    };
    channels_.respond(runner::kProxyServiceChannel, "startVPN", start);
    channels_.respond(runner::kProxyServiceChannel, "reloadProxy", start);
  }
  void TearDown() override {
    core_.reset();
    seams_.reset();
    psox::WindowsReality::connectivityCheckUrl = savedCheck_;
    psox::WindowsReality::traceUrl = savedTrace_;
    WindowsClientLog::installDefaults();
    FailoverSession::resetForTests();
    FailoverReports::resetForTests();
    ProbeTargets::resetForTests();
    ProtocolReports::resetForTests();
    ExitVerification::resetForTests();
    ConnectionDiagnostics::resetForTests();
    shell::Global::resetDataForTests();
    appdata::DataUpdates::install({});
    api::Api::resetForTests();
    core::testing::unsetEnvironment("ZVK_APP_SUPPORT_DIR");
    ProxyRoadTest::TearDown();
  }

  // The app's fetch of its global data (sign-in, nodes, failover map) from the service.
  bool fetchGlobalData() { return pump_.run(shell::Global::updateGlobalData(true)); }
  // Selects a node of the fetched list.
  void select(std::int64_t nodeId) {
    const auto node = core::NodeGroupListProvider(appdata::AppData::nodeGroupList).findNodeById(nodeId);
    ASSERT_TRUE(node) << "node " << nodeId << " is in the fetched list";
    appdata::AppData::localData["selectedNode"] = *node;
  }
  std::vector<Json> reportsOf(const std::string& type) const {
    std::vector<Json> out;
    for (const auto& report : service_->clientLogReports())
      if (report.value("type", "") == type) out.push_back(report);
    return out;
  }
  // Every secret the client holds: none may reach the service's reports or a log line.
  std::vector<std::string> secrets() const {
    std::vector<std::string> out{service_->api().nodeSecret(), psox::AndroidAntiblock::uuid(service_->api().nodeSecret()),
                                 service_->api().demoToken()};
    if (const auto secret = ProxyService::controllerSecretFor(SessionPorts::controllerPort())) out.push_back(*secret);
    return out;
  }
  void expectNoSecretLeft() const {
    const auto reports = Json(service_->clientLogReports()).dump();
    for (const auto& secret : secrets()) {
      EXPECT_EQ(reports.find(secret), std::string::npos) << "a report holds " << secret;
      for (const auto& line : logs_.lines())
        EXPECT_EQ(line.message.find(secret), std::string::npos) << "a log line holds " << secret << ": " << line.tag;
    }
  }

  // A network that never changes: no polling keeps virtual time moving while real I/O is awaited.
  static ConnectivitySource steadyNetwork() {
    ConnectivitySource source;
    source.subscribe = [](ConnectivitySource::Listener) -> std::shared_ptr<void> { return std::make_shared<int>(0); };
    source.current = []() -> Task<api::Connectivity> { co_return api::Connectivity::ethernet; };
    return source;
  }

  static inline std::unique_ptr<standins::StandinService> service_;
  std::unique_ptr<AppProxySeams> seams_ = std::make_unique<AppProxySeams>(io_.get_executor(), steadyNetwork());
  RealIoPump pump_{io_, clock_};
  std::vector<std::string> refusedOutbounds;
  std::string savedCheck_, savedTrace_;
};

}  // namespace zvk::proxy::testing
