// The account screens against the stand-in service: one service per suite,
// the screen harness per test, the API client aimed at the service, and a
// wait that lets real requests finish without moving the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/testing/trusted_service.h"
#include "api/api.h"
#include "api/request/tls_policy.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "screens/testing/screen_harness.h"
#include "service/service.h"

namespace zvk::screens::account::testing {

class AccountScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = api::test_support::startTrustedService();
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override { start(); }

  // The harness anew (a row of a table), aimed at the service.
  void fresh() {
    h.fresh();
    start();
  }

  // Lets the loop run in real time until the screen shows what the test waits
  // for (a request's answer); fails after 20 s.
  void settle(const std::function<bool()>& done, const char* what = "the screen to settle") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    h.d().pump();
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting for " << what << "\n" << h.d().dump();
        return;
      }
      h.d().io().restart();
      h.d().io().run_for(std::chrono::milliseconds(5));
      h.d().pump();
    }
  }
  void settleOn(const ui::Finder& f) {
    settle([&] { return h.d().exists(f); }, f.describe().c_str());
  }
  // Until every request of the path so far has been answered and the loop is idle.
  void settleRequests(const std::string& path, std::size_t count) {
    settle([&] { return service_->countReceived(path) >= count; }, path.c_str());
    for (int i = 0; i < 20; ++i) {
      h.d().io().restart();
      h.d().io().run_for(std::chrono::milliseconds(5));
      h.d().pump();
    }
  }

  // The parameters of the last request of the path.
  static Json lastParams(const std::string& path) {
    Json last;
    for (const auto& r : service_->received()) {
      if (r.path == path) last = r.params;
    }
    return last;
  }

  static standins::AccountBook& accounts() { return service_->api().accounts(); }

  screens::testing::ScreenHarness h;
  static inline std::unique_ptr<standins::StandinService> service_;

 private:
  void start() {
    service_->clearFaults();
    service_->clearReceived();
    api::Api::resetForTests();
    api::Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
    core::Settings::reset();
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
  }
};

}  // namespace zvk::screens::account::testing
