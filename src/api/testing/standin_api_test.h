// Test bases for the API client against the stand-in service on loopback.
// StandinServiceTest starts one service per suite and trusts its authority;
// StandinApiTest also gives each test fresh roots, settings, shell data and a
// network-diagnosis log of its own process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/testing/trusted_service.h"
#include "api/api.h"
#include "api/global_data/home_load_status.h"
#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/fs/path_text.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "diag/net_diagnostic_log.h"
#include "service/service.h"

namespace zvk::api::test_support {

// A file's whole text ("" when it cannot be read): the diagnosis log of a test.
inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StandinServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = startTrustedService();
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    service_->clearFaults();
    service_->clearReceived();
  }

  // Runs the loop in real time (the virtual clock stays frozen) until done holds.
  void driveUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done());
  }
  template <class T>
  T drive(Task<T> task) {
    std::optional<T> result;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      if (e) std::rethrow_exception(e);
      result.emplace(std::move(value));
    });
    driveUntil([&] { return result.has_value(); });
    return result.value_or(T{});
  }
  void drive(Task<void> task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      done = true;
    });
    driveUntil([&] { return done; });
  }

  static inline std::unique_ptr<standins::StandinService> service_;
  asio::io_context io_;
};

class StandinApiTest : public StandinServiceTest {
 protected:
  void SetUp() override {
    StandinServiceTest::SetUp();
    Api::resetForTests();
    Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    HomeLoadStatus::instance().reset();
    core::Settings::reset();
    core::runToEnd(io_, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    // ctest runs tests as parallel processes: every test has a folder of its own.
    logFile_ = core::fs::pathOf(dir_.file("net_diag.log"));
    diag::NetDiagnosticLog::init(logFile_);
    // The tests read only the lines their requests write: the start marker goes.
    std::filesystem::resize_file(logFile_, 0);
    // The application-support directory (the transport's dictionary file) is
    // the test's own, reached through the platform's lookup.
    supportDir_ = core::fs::pathOf(dir_.file("support"));
    core::testing::setEnvironment("ZVK_APP_SUPPORT_DIR", dir_.file("support"));
  }
  void TearDown() override {
    core::Settings::reset();
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    core::testing::unsetEnvironment("ZVK_APP_SUPPORT_DIR");
  }

  Json call(std::string method, std::string path, RequestOptions options = {}) {
    return core::runToEnd(io_, Api::invokeRequest(std::move(method), std::move(path), std::move(options)));
  }
  std::string diagnostics() const { return fileText(logFile_); }

  core::testing::TestDir dir_;
  std::filesystem::path logFile_;
  std::filesystem::path supportDir_;
};

}  // namespace zvk::api::test_support
