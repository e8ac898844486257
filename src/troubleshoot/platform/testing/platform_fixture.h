// What the platform's tests share: fresh process state (a signed-in account,
// settings in memory, no connection, no session ports) and check contexts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/api.h"
#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "runner/testing/fake_channels.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::testing {

inline constexpr char kOwner[] = "token-of-the-owner";

// A context whose dependencies have these statuses.
inline DiagContextPtr contextWith(std::map<std::string, DiagStatus> statuses = {}, bool isRecheck = false,
                                  bool afterReconnect = false) {
  std::map<std::string, DiagResult> results;
  for (const auto& [id, status] : statuses) {
    DiagResult result;
    result.status = status;
    results[id] = result;
  }
  return std::make_shared<DiagCheckContext>(std::move(results), isRecheck, afterReconnect);
}

// The process state every platform test starts from, beside the stand-in
// service of the suite (its probe pages are HTTPS targets on loopback).
class PlatformTest : public api::test_support::StandinServiceTest {
 protected:
  // Before the derived fixtures make their platform: it belongs to the account signed in then.
  PlatformTest() {
    api::Api::resetForTests();
    api::Api::setUserToken(kOwner);
  }
  void SetUp() override {
    StandinServiceTest::SetUp();
    appdata::AppData::localData = Json::object();
    appdata::AppData::resetDataForTests();
    core::Settings::reset();
    core::runToEnd(io_, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    proxy::ProxyService::resetForTests();
    proxy::SessionPorts::resetForTests();
    proxy::ConnectionStateMachine::resetForTests();
    proxy::ConnectionStateMachine::install({.executor = io_.get_executor()});
  }
  void TearDown() override {
    proxy::ConnectionStateMachine::resetForTests();
    proxy::SessionPorts::resetForTests();
    proxy::ProxyService::resetForTests();
  }

  template <class T>
  T run(Task<T> task) {
    return core::runToEnd(io_, std::move(task));
  }
  static void setState(proxy::ProxyConnectionState state) {
    proxy::ConnectionStateMachine::forceTransition(state, "test");
  }
};

}  // namespace zvk::troubleshoot::testing
