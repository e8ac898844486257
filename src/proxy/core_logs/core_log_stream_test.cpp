#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "proxy/connection_state_machine.h"
#include "proxy/core_logs/core_log_files.h"
#include "proxy/core_logs/core_log_stream.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"

namespace zvk::proxy {
namespace {

using runner::kLogStreamChannel;
using runner::kProxyServiceChannel;

class CoreLogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreLogStream::resetForTests();
    core::Settings::reset();
    clock_.run(io_, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    channels_.reply(kProxyServiceChannel, "setLogEnabled", nullptr);
  }
  void TearDown() override {
    CoreLogStream::resetForTests();
    CoreLogFiles::resetForTests();
    core::Settings::reset();
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scopedClock_{clock_};
  runner::FakeChannels channels_;
  runner::ScopedChannels scopedChannels_{channels_};
};

TEST_F(CoreLogStreamTest, ListenersShareOneRunnerSubscriptionAndSeeOnlyLinesWhileListening) {
  EXPECT_EQ(&CoreLogStream::shared(), &CoreLogStream::shared());
  std::vector<std::string> a, b;
  auto first = CoreLogStream::shared().listen([&](const std::string& line) { a.push_back(line); });
  channels_.emit(kLogStreamChannel, "one");
  {
    auto second = CoreLogStream::shared().listen([&](const std::string& line) { b.push_back(line); });
    EXPECT_EQ(channels_.subscribers(kLogStreamChannel), 1u);
    channels_.emit(kLogStreamChannel, Json::array({"two", "three"}));
  }
  channels_.emit(kLogStreamChannel, "four");
  EXPECT_EQ(a, (std::vector<std::string>{"one", "two\nthree", "four"}));
  EXPECT_EQ(b, (std::vector<std::string>{"two\nthree"}));
  first.reset();
  EXPECT_EQ(channels_.subscribers(kLogStreamChannel), 0u);
}

TEST_F(CoreLogStreamTest, SyncSendsTheStoredLevelOrWarn) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "warn"}, {"verbose", "warn"}, {"DEBUG", "debug"}, {"Info", "info"}, {"trace", "warn"}, {7, "warn"}};
  for (const auto& [stored, sent] : cases) {
    clock_.run(io_, core::Settings::setNode("nodeLogLevel", stored));
    clock_.run(io_, CoreLogSettings::syncLogSettingsToNative());
    const auto calls = channels_.callsOf("setLogEnabled");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().argument, (Json{{"enabled", true}, {"level", sent}})) << stored.dump();
  }
}

TEST_F(CoreLogStreamTest, ARunnerThatNeverAnswersEndsTheSyncWithALoggedError) {
  runner::MethodFault hang;
  hang.hang = true;
  channels_.fault(kProxyServiceChannel, "setLogEnabled", hang);
  core::LogCapture logs;
  const auto before = clock_.now();
  clock_.run(io_, CoreLogSettings::syncLogSettingsToNative());
  EXPECT_EQ(clock_.now() - before, runner::ProxyServiceChannel::kSetLogEnabled);
  EXPECT_TRUE(logs.contains("setLogEnabled error: timed out"));

  channels_.fault(kProxyServiceChannel, "setLogEnabled", runner::MethodFault{.missing = true});
  clock_.run(io_, CoreLogSettings::setLogEnabled("info"));
  EXPECT_TRUE(logs.contains("setLogEnabled error: missing method"));
}

TEST_F(CoreLogStreamTest, PeriodicTrimRunsOnlyWhileConnected) {
  core::testing::TestDir dir;
  core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", dir.path());
  const auto path = dir.file("psox_output.log");
  std::ofstream(path).put('x');
  std::filesystem::resize_file(path, CoreLogFiles::kTrimAbove + 10);
  ConnectionStateMachine::resetForTests();
  ConnectionStateMachine::install({io_.get_executor(), nullptr, [](const Json&) {}});

  CoreLogFiles::ensureConnectedLogTrimTimer(io_.get_executor());
  CoreLogFiles::ensureConnectedLogTrimTimer(io_.get_executor());
  io_.restart();
  io_.poll();
  EXPECT_EQ(clock_.sleepers(), 1u);
  clock_.advance(io_, std::chrono::seconds(600));
  io_.poll();
  EXPECT_EQ(std::filesystem::file_size(path), CoreLogFiles::kTrimAbove + 10);

  ConnectionStateMachine::forceTransition(ProxyConnectionState::connected, "test");
  clock_.advance(io_, std::chrono::seconds(600));
  io_.poll();
  EXPECT_EQ(std::filesystem::file_size(path), CoreLogFiles::kTrimTo);
  CoreLogFiles::resetForTests();
  io_.poll();
  ConnectionStateMachine::resetForTests();
}

}  // namespace
}  // namespace zvk::proxy
