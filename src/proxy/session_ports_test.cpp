/*
 * Checks how the two session ports are chosen, kept, re-picked and recovered, and how the reserved
 * ranges are read from netsh. A scripted picker, a table of system tools and a virtual clock take
 * the system's place, except where a test restores the real picker, and clock.run drives the
 * coroutines to their end. Ports, retries and settings are static state, so the fixture resets
 * them before and after a test. Within one test the steps build on the values that earlier steps
 * left.
 */
#include "proxy/session_ports.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <deque>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/process/system_tools.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"

namespace zvk::proxy {
namespace {

using namespace std::chrono_literals;

class SessionPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionPorts::resetForTests();
    core::Settings::reset();
    clock.run(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    // The default port is numbered by the calls since fallbacks was last cleared: the first gives
    // 40001, the second 40002. A scripted pick replaces that number but still uses it up.
    SessionPorts::setPicker([this](int fallback) -> Task<int> {
      fallbacks.push_back(fallback);
      int port = 40000 + static_cast<int>(fallbacks.size());
      if (!picks.empty()) {
        port = picks.front();
        picks.pop_front();
      }
      co_return port;
    });
    core::SystemTools::install(tools);
  }
  // The picker captures this fixture, so the reset has to drop it before the fixture is destroyed.
  void TearDown() override {
    core::SystemTools::install(nullptr);
    SessionPorts::resetForTests();
    core::Settings::reset();
  }

  void setNode(const std::string& key, Json value) { clock.run(io, core::Settings::setNode(key, std::move(value))); }
  void init() { clock.run(io, SessionPorts::initSessionPortsForPsoxDesktop()); }
  bool excluded(int port) { return clock.run(io, SessionPorts::isPortInWindowsExcludedRange(port)); }

  asio::io_context io;
  core::VirtualClock clock;
  // Refers to clock, so it is declared after it and destroyed before it.
  core::ScopedClock scoped{clock};
  core::LogCapture log;
  std::shared_ptr<core::SystemToolTable> tools = std::make_shared<core::SystemToolTable>();
  std::deque<int> picks;  // what the system hands out next; then 40001, 40002, ...
  // The fallback of each pick in call order. A test reads from it how many picks were made and for
  // which port.
  std::vector<int> fallbacks;
};

TEST_F(SessionPortsTest, AFreshChoiceTakesTheCustomPortUnlessItTimedOutBefore) {
  struct Case {
    Json custom;
    Json blocked;
    std::deque<int> picks;
    int mixed;
    int controller;
    std::vector<int> fallbacks;
  };
  // A missing, zero, out-of-range or text value gives 10793 without a pick. When custom and
  // blocked are both 20000, the mixed port is picked with fallback 20000 and gets 40001, then the
  // controller is picked with fallback 19190 and gets 40002.
  const Case cases[] = {
      {nullptr, nullptr, {}, 10793, 40001, {19190}},
      {0, nullptr, {}, 10793, 40001, {19190}},
      {70000, nullptr, {}, 10793, 40001, {19190}},
      {"20000", nullptr, {}, 10793, 40001, {19190}},
      {20000, 30000, {}, 20000, 40001, {19190}},
      {20000, 20000, {}, 40001, 40002, {20000, 19190}},
      {nullptr, 10793, {}, 40001, 40002, {10793, 19190}},
      // The controller pick met the mixed port: once more, taken as it comes.
      {20000, nullptr, {20000, 40005}, 20000, 40005, {19190, 19190}},
      {20000, nullptr, {20000, 20000}, 20000, 20000, {19190, 19190}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.custom.dump() + " / " + c.blocked.dump());
    // The rows share the static ports, and init would reuse those of the row before.
    SessionPorts::clear();
    setNode("nodeCustomMixedPort", c.custom);
    setNode("windowsBlockedMixedPort", c.blocked);
    picks = c.picks;
    fallbacks.clear();
    // Set after clear, so that the 0 expected below can come from init alone.
    SessionPorts::setPortConflictRetries(2);
    init();
    EXPECT_EQ(SessionPorts::mixedPort(), c.mixed);
    EXPECT_EQ(SessionPorts::controllerPort(), c.controller);
    EXPECT_EQ(fallbacks, c.fallbacks);
    EXPECT_EQ(SessionPorts::portConflictRetries(), 0);
    // A blocked custom port is bypassed for the session but stays in the settings.
    EXPECT_EQ(core::Settings::getNode("nodeCustomMixedPort"), c.custom);
  }
  EXPECT_TRUE(log.contains("_initSessionPortsForPsoxDesktop: socks5=40001, extCtrl=40002", "/common/ProxyService"));
}

TEST_F(SessionPortsTest, PortsLastUntilAStopAndConflictsRepickBoth) {
  setNode("nodeCustomMixedPort", 20000);
  init();
  // A reuse keeps this count, while a fresh choice sets it to 0.
  SessionPorts::setPortConflictRetries(1);
  init();
  EXPECT_EQ(SessionPorts::mixedPort(), 20000);
  EXPECT_EQ(SessionPorts::controllerPort(), 40001);
  EXPECT_EQ(SessionPorts::portConflictRetries(), 1);
  EXPECT_TRUE(log.contains("_initSessionPortsForPsoxDesktop: reuse socks5=20000, extCtrl=40001"));

  // Restarts the numbering, so the 40001 below is a new pick for the mixed port and not the old
  // controller port carried over.
  fallbacks.clear();
  clock.run(io, SessionPorts::forceRandomSessionPorts());
  // The forced pick falls back to the default 10793, not to the custom 20000.
  EXPECT_EQ(fallbacks, (std::vector<int>{10793, 19190}));
  EXPECT_EQ(SessionPorts::mixedPort(), 40001);
  EXPECT_EQ(SessionPorts::controllerPort(), 40002);
  EXPECT_EQ(SessionPorts::portConflictRetries(), 1);  // the caller counts
  EXPECT_TRUE(log.contains("_forceRandomSessionPorts: socks5=40001, extCtrl=40002"));

  // The random pair lasts until the clear; after it the custom port counts again, both as the port
  // in effect and for the next choice.
  SessionPorts::clear();
  EXPECT_EQ(SessionPorts::currentSocks5Port(), 20000);
  init();
  EXPECT_EQ(SessionPorts::mixedPort(), 20000);
}

TEST_F(SessionPortsTest, TheSystemHandsOutAPortThatIsFree) {
  SessionPorts::setPicker(nullptr);
  const int port = clock.run(io, SessionPorts::pickFreePort(19190));
  ASSERT_GT(port, 0);
  // Opening the acceptor throws, and so fails the test, when the port cannot be bound after the
  // pick has returned.
  asio::ip::tcp::acceptor again(io, {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  EXPECT_EQ(again.local_endpoint().port(), port);
}

TEST_F(SessionPortsTest, TheMixedPortInEffect) {
  EXPECT_EQ(SessionPorts::currentSocks5Port(), 10793);
  setNode("nodeCustomMixedPort", 20000);
  EXPECT_EQ(SessionPorts::currentSocks5Port(), 20000);
  // The session's port outranks the custom 20000; the 0 leaves the controller port alone.
  SessionPorts::adopt(30000, 0);
  EXPECT_EQ(SessionPorts::currentSocks5Port(), 30000);

  // The first row shows that the inbound is found by its tag and not by its place. A text port, a
  // missing inbound, a wrong type and a null configuration all give the session's 30000.
  const std::pair<const char*, int> configs[] = {
      {R"({"inbounds":[{"tag":"tun-in","listen_port":1},{"tag":"mixed-in","listen_port":31000}]})", 31000},
      {R"({"inbounds":[{"tag":"mixed-in","listen_port":"31000"}]})", 30000},
      {R"({"inbounds":[{"tag":"tun-in"}]})", 30000},
      {R"({"inbounds":{}})", 30000},
      {"null", 30000},
  };
  for (const auto& [config, port] : configs) EXPECT_EQ(SessionPorts::getActiveMixedPort(Json::parse(config)), port) << config;
}

TEST_F(SessionPortsTest, ReservedRangesComeFromTheNetshTable) {
  // The table has title, dash and footer lines around the rows. The reversed row 50000 to 49999
  // must match nothing, and the row from 0 to 65535 must be ignored, or 49689 would count as
  // reserved.
  tools->set("netsh", {{0,
                        "\r\nProtocol tcp Port Exclusion Ranges\r\n\r\nStart Port    End Port\r\n----------    --------\r\n"
                        "      5357        5357\r\n     49690       49789\r\n     50000       49999\r\n"
                        "         0       65535\r\n\r\n* - Administered port exclusions.\r\n"}});
  // Both ends of a range belong to it: 49690 and 49789 are reserved, 49689 and 49790 are not.
  const std::pair<int, bool> ports[] = {{49700, true}, {49690, true}, {49789, true}, {49689, false},
                                        {49790, false}, {50000, false}, {5357, true},  {0, false}};
  for (const auto& [port, reserved] : ports) EXPECT_EQ(excluded(port), reserved) << port;
  EXPECT_TRUE(log.contains("端口 49700 落在 Windows 排除段 [49690-49789]"));
  // Seven positive ports make seven calls, so an answer is not cached between queries.
  ASSERT_EQ(tools->calls().size(), 7u);  // port 0 asks nothing
  EXPECT_EQ(tools->calls()[0].arguments,
            (std::vector<std::string>{"int", "ipv4", "show", "excludedportrange", "protocol=tcp"}));
}

TEST_F(SessionPortsTest, NetshThatCannotAnswerReservesNothing) {
  struct Case {
    const char* name;
    std::optional<core::SystemToolTable::Program> netsh;
    const char* logged;
  };
  using Program = core::SystemToolTable::Program;
  // The output of the hanging row would cover 49700, so the false result shows that an answer
  // after the time limit is not used.
  const Case cases[] = {
      {"missing from the system folder", std::nullopt, nullptr},
      {"fails to start", Program{.startError = "access denied"}, "isPortInWindowsExcludedRange 查询失败: access denied"},
      {"hangs", Program{{0, "49690 49789\n"}, std::nullopt, 5s}, "isPortInWindowsExcludedRange 查询失败"},
  };
  for (const auto& c : cases) {
    // A message from the row before would otherwise satisfy the check of this one.
    log.clear();
    tools->remove("netsh");
    if (c.netsh) tools->set("netsh", *c.netsh);
    EXPECT_FALSE(excluded(49700)) << c.name;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
  }
  // The hang was cut at 2 s.
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(SessionPortsTest, ARunningCoresPortsComeFromItsLeaseOrItsConfiguration) {
  core::testing::TestDir dir;
  const auto file = dir.file("psox_config.json");
  bool tun = false;
  bool leaseGave = false;
  int leaseAsked = 0;
  // The callbacks capture the locals by reference, so the test can switch the mode and the lease
  // answer between restores.
  const RunningCoreSources sources{
      [&] { return tun; },
      [&](std::function<bool()>) -> Task<bool> {
        ++leaseAsked;
        co_return leaseGave;
      },
      [&]() -> Task<std::optional<std::filesystem::path>> { co_return std::filesystem::path(file); }};
  auto restore = [&](bool current = true) {
    clock.run(io, SessionPorts::restoreSessionPortsFromConfig([current] { return current; }, sources));
  };
  auto write = [&](const std::string& text) {
    core::testing::TestDir::write(file, std::vector<std::uint8_t>(text.begin(), text.end()));
  };

  // The callback names a path although nothing has been written there yet, so the missing file is
  // noticed by the restore itself.
  restore();
  EXPECT_TRUE(log.contains("_restoreSessionPortsFromConfig: psox_config.json 不存在，跳过"));

  // Non-zero ports make a value that was wrongly overwritten visible.
  SessionPorts::adopt(1111, 2222);
  // The rows run in order on the same state. The second has no number after the colon and keeps
  // 30002, the third has no mixed inbound and keeps 30003, and its colons inside the brackets must
  // not be taken for the port separator. The last has no port at all and changes nothing.
  const std::tuple<const char*, int, int> configs[] = {
      {R"({"inbounds":[{"tag":"mixed-in","listen_port":30001}],
           "experimental":{"clash_api":{"external_controller":"127.0.0.1:30002"}}})", 30001, 30002},
      {R"({"inbounds":[{"tag":"mixed-in","listen_port":30003}],
           "experimental":{"clash_api":{"external_controller":"127.0.0.1:"}}})", 30003, 30002},
      {R"({"inbounds":[],"experimental":{"clash_api":{"external_controller":"[::1]:30004"}}})", 30003, 30004},
      {R"({"experimental":{"clash_api":{"external_controller":"localhost"}}})", 30003, 30004},
  };
  for (const auto& [config, mixed, controller] : configs) {
    write(config);
    restore();
    EXPECT_EQ(SessionPorts::mixedPort(), mixed) << config;
    EXPECT_EQ(SessionPorts::controllerPort(), controller) << config;
  }
  // The line logs what the file gave, with 0 for a missing port, and not the ports in effect: the
  // controller port was still 30002 here.
  EXPECT_TRUE(log.contains("_restoreSessionPortsFromConfig: 从配置文件恢复端口 socks5=30003, extCtrl=0"));

  // A newer start won the race: nothing changes.
  write(R"({"inbounds":[{"tag":"mixed-in","listen_port":39999}]})");
  restore(false);
  EXPECT_EQ(SessionPorts::mixedPort(), 30003);

  write("{not json");
  restore();
  EXPECT_EQ(SessionPorts::mixedPort(), 30003);
  EXPECT_TRUE(log.contains("_restoreSessionPortsFromConfig: 解析失败("));

  // In TUN mode the lease answers first; only a lease that gave nothing falls back to the file.
  tun = true;
  leaseGave = true;
  write(R"({"inbounds":[{"tag":"mixed-in","listen_port":39998}]})");
  restore();
  // This lease callback sets no ports, so an unchanged 30003 proves that the file with 39998 was
  // not read.
  EXPECT_EQ(SessionPorts::mixedPort(), 30003);
  leaseGave = false;
  restore();
  EXPECT_EQ(SessionPorts::mixedPort(), 39998);
  // The restores before TUN mode was switched on did not ask the lease.
  EXPECT_EQ(leaseAsked, 2);
}

}  // namespace
}  // namespace zvk::proxy
