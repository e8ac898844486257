// The screen harness against the stand-in service on loopback: the API
// client's roots and trust set to it, settings in memory, and a wait for
// real answers that moves no virtual time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "api/testing/trusted_service.h"
#include "api/api.h"
#include "api/request/tls_policy.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "screens/testing/screen_harness.h"
#include "service/service.h"
#include "shell/global.h"

namespace zvk::screens::testing {

class ShopStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = api::test_support::startTrustedService();
  }
  static void TearDownTestSuite() { service_.reset(); }

  // A fresh harness row: the app data of the stand-in's demo user applied.
  void freshRow(ScreenHarness& h) {
    h.fresh();
    api::Api::resetForTests();
    api::Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    api::RequestOptions options;
    options.needReturnRaw = true;
    const Json answer = core::runToEnd(io, api::Api::invokeRequest("GET", "/user/app", std::move(options)));
    ASSERT_TRUE(shell::Global::updateData(Json(answer.value("_api_raw_response", std::string()))));
    h.d().pump();
  }

  // Runs the loop on real I/O (no virtual time moves) until the test holds or 20 s pass.
  static bool waitFor(ScreenHarness& h, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      h.d().io().restart();
      h.d().io().run_one_for(std::chrono::milliseconds(20));
      h.d().pump();
    }
    return true;
  }

  static inline std::unique_ptr<standins::StandinService> service_;
};

}  // namespace zvk::screens::testing
