// The one-click fixes: against a runner fake on the virtual clock where only
// time matters, against the stand-in runner where the fix changes something
// real (the pretend Windows proxy, the mixed port, a left-over core process).
#include <gtest/gtest.h>

#include "appdata/data_updates.h"
#include "core/async/clock.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"
#include "testing/loopback_peers.h"
#include "troubleshoot/platform/testing/left_over_core.h"
#include "troubleshoot/platform/testing/standin_runner_fixture.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {
namespace {

using namespace std::chrono_literals;
using runner::kProxyServiceChannel;

// ---------------------------------------------------------------------------
// A runner that never answers, and the reinstall page: no real runner needed.

class FixesOnFakeRunner : public ::testing::Test {
 protected:
  // AppData, Settings, ProxyService and ConnectionStateMachine are reached through static members,
  // so what one test leaves would show up in the next. Settings must be reset before init, which
  // here gets an in-memory store so that no test touches a disk.
  void SetUp() override {
    proxy::ProxyService::resetForTests();
    proxy::ConnectionStateMachine::resetForTests();
    appdata::AppData::pageLinkData = Json::object();
    core::Settings::reset();
    run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
  }
  void TearDown() override {
    appdata::AppData::pageLinkData = Json::object();
    core::Settings::reset();
    proxy::ProxyService::resetForTests();
  }
  // Drives the task on io_ under the virtual clock, so a wait of 120 s passes at once in real time
  // yet still shows in clock_.now().
  template <class T>
  T run(Task<T> task) {
    return clock_.run(io_, std::move(task));
  }
  // Builds a fresh platform over the shared channel fake. The page opener captures this fixture:
  // it records each URL in opened_ and answers with opens_, so a test can count the openings and
  // also make the system refuse one.
  WindowsDiagPlatform platform() {
    WindowsDiagPlatformOptions options;
    options.channels = &channels_;
    options.openDownloadPage = [this](std::string url) -> Task<bool> {
      opened_.push_back(url);
      co_return opens_;
    };
    return WindowsDiagPlatform(options);
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  // Must stay below clock_: members are built in order and destroyed in reverse, so the clock
  // exists before it is installed and outlives its use.
  core::ScopedClock scopedClock_{clock_};
  runner::FakeChannels channels_;
  std::vector<std::string> opened_;
  bool opens_ = true;
};

TEST_F(FixesOnFakeRunner, ARunnerThatNeverAnswersEndsTheFixAfterItsTimeOutAsNotDone) {
  struct Case {
    WindowsFix fix;
    const char* method;
    core::Clock::Ms wait;
    std::optional<std::string> message;  // none: nothing was done
  };
  const std::vector<Case> cases = {
      {WindowsFix::winsock, "diagWinsockReset", 120s, "Windows 未完成网络重置。请确认管理员授权后重试。"},
      {WindowsFix::time, "diagOpenTime", 10s, std::nullopt},
      {WindowsFix::proxy, "diagFixProxy", 10s, std::nullopt},
      {WindowsFix::port, "diagFreePort", 10s, std::nullopt},
      {WindowsFix::residualCore, "diagStopResidualCore", 10s, std::nullopt},
  };
  // A new platform for each case, with only that fix's method hanging. The faults of earlier cases
  // stay set, which does no harm because each later case calls a different method.
  for (const auto& c : cases) {
    runner::MethodFault hang;
    hang.hang = true;
    channels_.fault(kProxyServiceChannel, c.method, hang);
    auto p = platform();
    const auto started = clock_.now();
    // The 7 takes the place of the ticket that the residual-core fix needs; without one that fix
    // ends nothing and the runner's time-out would not be reached.
    const auto change = run(p.fix(c.fix, 7, std::nullopt));
    // Exact equality works because only the virtual clock moves: 120 s for winsock, which has to
    // wait for a person to confirm, and 10 s for the others.
    EXPECT_EQ(clock_.now() - started, c.wait) << c.method;
    ASSERT_EQ(change.has_value(), c.message.has_value()) << c.method;
    if (change) {
      EXPECT_FALSE(change->ok);
      EXPECT_FALSE(change->requiresRestart);
      EXPECT_EQ(change->message, *c.message);
    }
  }
  // The undo of the proxy fix has its time-out too.
  channels_.clearFaults();
  // The fix itself must succeed here, as only a done fix carries an undo. The fake answers it with
  // the number 5 and hangs on the undo call alone.
  channels_.reply(kProxyServiceChannel, "diagFixProxy", 5);
  runner::MethodFault hang;
  hang.hang = true;
  channels_.fault(kProxyServiceChannel, "diagUndoProxy", hang);
  auto p = platform();
  const auto change = run(p.fix(WindowsFix::proxy));
  ASSERT_TRUE(change && change->undo);
  const auto started = clock_.now();
  // An undo that gets no answer reports false after its 10 s; it neither throws nor waits on.
  EXPECT_FALSE(run(change->undo()));
  EXPECT_EQ(clock_.now() - started, 10s);
}

TEST_F(FixesOnFakeRunner, WinsockAnswersAndTheirTexts) {
  struct Case {
    Json answer;
    bool ok;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"ok", true, "Windows 网络组件已重置。请重启电脑，再回来重新检测。"},
      {"cancelled", false, "已取消管理员确认。需要时可以再次点击网络重置。"},
      {"reopen_normally", false, "请退出客户端，从桌面正常打开，再按 Windows 提示确认网络重置。"},
      {"elevation_failed", false, "Windows 未完成网络重置。请确认管理员授权后重试。"},
      {nullptr, false, "Windows 未完成网络重置。请确认管理员授权后重试。"},
  };
  // Each answer of the runner becomes one result: "ok" is the only success, while a null answer
  // shares the text of "elevation_failed". In all five cases a change is returned, so the user
  // sees some message even when nothing was reset.
  for (const auto& c : cases) {
    channels_.reply(kProxyServiceChannel, "diagWinsockReset", c.answer);
    auto p = platform();
    const auto change = run(p.fix(WindowsFix::winsock));
    ASSERT_TRUE(change) << c.answer;
    EXPECT_EQ(change->ok, c.ok) << c.answer;
    EXPECT_EQ(change->requiresRestart, c.ok) << "only a done reset waits for the computer's restart";
    EXPECT_EQ(change->message, c.message);
  }
}

TEST_F(FixesOnFakeRunner, ReinstallOpensOnlyAnHttpsDownloadPage) {
  struct Case {
    const char* what;
    Json links;
    bool opens;
    std::optional<std::string> opened;
    bool ok;
    const char* message;
  };
  const char* none = "暂未取得官网下载地址。请恢复网络后重试，或从本应用官网下载安装包。";
  const std::vector<Case> cases = {
      {"no link", Json::object(), true, std::nullopt, false, none},
      // Over plain http anybody on the way could hand out a forged installer.
      {"plain http", {{"downloads", "http://www.example.com/download"}}, true, std::nullopt, false, none},
      {"user information", {{"downloads", "https://user:pw@www.example.com/d"}}, true, std::nullopt, false, none},
      {"a relative link without a base", {{"downloads", "/download"}}, true, std::nullopt, false, none},
      {"a relative link",
       {{"downloads", "/download"}, {"base_url", "https://www.example.com"}},
       true,
       "https://www.example.com/download",
       true,
       "已打开官网下载页。请下载 Windows 安装包并覆盖安装。"},
      {"a page the system cannot open",
       {{"downloads", "https://www.example.com/d"}},
       false,
       "https://www.example.com/d",
       false,
       "未能打开官网下载页。请检查默认浏览器，或手动前往本应用官网下载。"},
  };
  // Each case sets both inputs, the link data and the opener's answer, and empties opened_ first,
  // so a URL from the case before cannot satisfy the comparison.
  for (const auto& c : cases) {
    appdata::AppData::pageLinkData = c.links;
    opens_ = c.opens;
    opened_.clear();
    auto p = platform();
    const auto change = run(p.fix(WindowsFix::reinstall));
    ASSERT_TRUE(change) << c.what;
    EXPECT_EQ(change->ok, c.ok) << c.what;
    EXPECT_EQ(change->message, c.message) << c.what;
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{}) << c.what;
  }
  EXPECT_TRUE(channels_.calls().empty()) << "the reinstall asks the runner nothing";
}

TEST_F(FixesOnFakeRunner, ASettingsSaveThatFailsPutsTheModeBackAndRaisesItsError) {
  struct Case {
    const char* what;
    int failingSaves;  // the first N saves fail
  };
  // With N = 1 the fix's save throws and the rollback's save passes; with N = 2 both throw. The
  // caller must see the same error type and the same restored values either way.
  for (const Case c : {Case{"the rollback's save works", 1}, Case{"the rollback's save fails too", 2}}) {
    // Mode 3 and TUN on are the state before the fix. The checks at the end of the loop look for
    // just these two values, so both must be set again for each case.
    appdata::AppData::localData = {{"selectedProxyMode", 3}};
    run(core::Settings::setNode("nodeEnableTun", true));
    int saves = 0;
    appdata::DataUpdates::install({.saveSettingsData = [&]() -> Task<void> {
      if (++saves <= c.failingSaves) throw core::StorageWriteError("Storage write failed (other)");
      co_return;
    }});
    auto p = platform();
    EXPECT_THROW(run(p.fix(WindowsFix::smartMode)), core::StorageWriteError) << c.what;
    // Two saves: the one that failed and the one that writes the restored mode. A count of 1 would
    // mean that the old mode came back in memory only.
    EXPECT_EQ(saves, 2) << c.what;
    EXPECT_EQ(appdata::AppData::selectedProxyMode(), 3) << c.what;
    EXPECT_EQ(core::Settings::getNode("nodeEnableTun"), true) << c.what;
  }
  // The installed save function refers to saves and c, locals of a loop pass that has ended, so it
  // has to be replaced before anything else saves.
  appdata::DataUpdates::install({});
  appdata::AppData::localData = Json::object();
}

// ---------------------------------------------------------------------------
// Against the stand-in runner

class FixesOnStandinRunner : public testing::StandinRunnerTest {
 protected:
  // Reads the pretend Windows proxy back from the runner rather than from the client's own state.
  // A missing "server" gives an empty string.
  std::string proxyServer() { return diag()["systemProxy"].value("server", std::string()); }
};

TEST_F(FixesOnStandinRunner, ProxyFixPointsWindowsAtTheMixedPortFollowsAReconnectAndIsUndone) {
  // The runner points the system proxy at its core when it starts one; the
  // fault is another program taking the setting over afterwards.
  ASSERT_TRUE(connect());
  // Writes the foreign setting into the runner's state after the connect; set earlier, it would be
  // overwritten when the core starts.
  diag({{"systemProxy", {{"enabled", true}, {"server", "127.0.0.9:3128"}}}});
  auto p = platform();
  const auto change = run(p.fix(WindowsFix::proxy));
  ASSERT_TRUE(change && change->ok && change->undo);
  EXPECT_EQ(change->message, "已修复 Windows 代理设置。");
  EXPECT_EQ(proxyServer(), "127.0.0.1:" + std::to_string(mixedPort()));

  // A reconnect on another mixed port re-targets the kept setting.
  const int before = mixedPort();
  // A new custom port alone is not enough: the session's ports are cleared too, before the
  // reconnect, so that the old pair is not carried over. The check that the port differs from
  // before guards the next comparison, which would otherwise hold without any re-targeting.
  run(core::Settings::setNode("nodeCustomMixedPort", standins::testing::freePort()));
  proxy::SessionPorts::clear();
  ASSERT_TRUE(run(p.reconnect(true)));
  ASSERT_NE(mixedPort(), before);
  EXPECT_EQ(proxyServer(), "127.0.0.1:" + std::to_string(mixedPort()));

  EXPECT_TRUE(run(change->undo()));
  // The undo restores the whole foreign setting, flag and server, as it stood before the fix, even
  // though the reconnect has changed the proxy once more since then.
  EXPECT_EQ(diag()["systemProxy"], (Json{{"enabled", true}, {"server", "127.0.0.9:3128"}}));
  EXPECT_FALSE(run(change->undo())) << "the ticket was used up";
}

TEST_F(FixesOnStandinRunner, PortFixMovesOffAnOccupiedPortConnectsThereAndIsUndone) {
  const int custom = core::Settings::getNode("nodeCustomMixedPort").get<int>();
  asio::io_context other;
  // Bound and listening is enough to occupy the port, so nobody has to accept and the second
  // io_context is never run. The acceptor lives to the end of the test, which keeps the port taken
  // during the reconnect.
  asio::ip::tcp::acceptor squatter(other, {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(custom)});
  auto p = platform();
  const auto change = run(p.fix(WindowsFix::port));
  ASSERT_TRUE(change && change->ok && change->undo);
  EXPECT_EQ(change->message, "已保存新的端口。");
  // Kept as a copy for the later comparison with the port the session really uses. The fix only
  // saves the setting; the connection moves with the reconnect below.
  const Json moved = core::Settings::getNode("nodeCustomMixedPort");
  ASSERT_TRUE(moved.is_number_integer());
  EXPECT_NE(moved, custom);

  ASSERT_TRUE(run(p.reconnect(false)));
  EXPECT_EQ(mixedPort(), moved.get<int>());
  EXPECT_EQ(standins::testing::statusOf(fetch()), 200) << "the new port carries traffic";

  run(proxy::ProxyService::stopProxy(true));
  EXPECT_TRUE(run(change->undo()));
  // The old number comes back although the port is still occupied: the undo restores the setting
  // and does not test the port.
  EXPECT_EQ(core::Settings::getNode("nodeCustomMixedPort"), custom);
  EXPECT_FALSE(run(change->undo())) << "the setting no longer holds the fix's port";
}

TEST_F(FixesOnStandinRunner, ResidualCoreFixEndsARealLeftOverProcess) {
  core::testing::TestDir elsewhere;
  const auto config = elsewhere.file("left.json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the core is started with it. Both ports are free ones, which keeps this core apart from
  // the others.
  std::ofstream(config)
      << standins::testing::coreConfig(standins::testing::freePort(), standins::testing::freePort()).dump();
  testing::LeftOverCore left(coreProgram(), {"run", "-c", config}, elsewhere.file("left.log"));
  ASSERT_GT(left.id(), 0);
  // The runner has to find the process first: its answer is a ticket of at least 1, and the fix
  // passes that number back to say which process it means.
  const Json ticket = run(runner::ProxyServiceChannel().diagnostic("diagFindResidualCore", nullptr, 5s)).value();
  ASSERT_TRUE(ticket.is_number_integer() && ticket.get<int>() >= 1) << ticket;

  auto p = platform();
  const auto change = run(p.fix(WindowsFix::residualCore, ticket.get<std::int64_t>()));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->message, "已结束本应用的残留加速进程。");
  // An ended process cannot be brought back, so this change succeeds without an undo.
  EXPECT_FALSE(change->undo);
  EXPECT_TRUE(left.gone()) << "the left-over core is gone";

  // Without a ticket, or while connected, nothing is ended.
  EXPECT_FALSE(run(platform().fix(WindowsFix::residualCore)));
}

}  // namespace
}  // namespace zvk::troubleshoot
