// The checks over the real platform and the stand-in runner, disconnected:
// what the runner answers for real (loopback, the core file, ports, probe
// cores) and what a test scripts (software, the Windows proxy) reaches each
// judgement, and the fixes reach the platform.
#include <gtest/gtest.h>

#include <filesystem>

#include "troubleshoot/checks/windows_checks.h"
#include "troubleshoot/platform/testing/platform_fixture.h"

namespace zvk::troubleshoot::checks {
namespace {

using S = DiagStatus;

class ChecksOnStandinRunner : public troubleshoot::testing::PlatformTest {
 protected:
  troubleshoot::testing::StandinRunner runner_{io_};
  std::shared_ptr<WindowsDiagPlatform> platform_ =
      std::make_shared<WindowsDiagPlatform>(WindowsDiagPlatformOptions{.channels = &runner_.channels()});
  std::vector<WindowsCheck> checks_ = windowsChecks(platform_);
  std::map<std::string, DiagResult> results_;

  // Runs the checks in this order, each with its dependencies' results so far.
  void runInOrder(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      const auto& check = *std::ranges::find(checks_, id, &WindowsCheck::id);
      std::map<std::string, DiagResult> deps;
      for (const auto& dep : check.dependencies)
        if (results_.contains(dep)) deps[dep] = results_[dep];
      results_[id] = run(check.run(std::make_shared<const DiagCheckContext>(std::move(deps), false, false)));
    }
  }
  const DiagResult& result(const std::string& id) { return results_.at(id); }
};

TEST_F(ChecksOnStandinRunner, AHealthyComputerWithoutAConnection) {
  // A mixed port nobody holds: the port of a listener just closed.
  asio::ip::tcp::acceptor probe(io_, {asio::ip::address_v4::loopback(), 0});
  const int port = probe.local_endpoint().port();
  probe.close();
  run(core::Settings::setNode("nodeCustomMixedPort", port));
  runner_.script("diagSoftware", Json::array({"tencent", "clash", "tencent"}));

  runInOrder({"W15", "W4", "W5", "W7", "W8", "W9", "W10", "W12", "W6", "W13", "W14", "W11"});
  const std::pair<const char*, S> expected[] = {
      {"W15", S::skipped}, {"W4", S::normal},  {"W5", S::normal},   {"W7", S::normal},
      {"W8", S::abnormal}, {"W9", S::normal},  {"W10", S::skipped}, {"W12", S::skipped},
      {"W6", S::normal},   {"W13", S::normal}, {"W14", S::skipped}, {"W11", S::skipped},
  };
  for (const auto& [id, status] : expected)
    EXPECT_EQ(result(id).status, status) << id << ": " << result(id).conclusion << " " << result(id).evidence.dump();
  EXPECT_EQ(result("W7").evidence, (Json{{"port", port}, {"reserved", false}, {"occupied", false}}));
  EXPECT_EQ(result("W8").evidence.dump(), R"({"software":["clash","tencent"]})");
  EXPECT_TRUE(result("W8").advisory);
  EXPECT_EQ(result("W6").conclusion, "本应用可以和加速程序通信。");  // through a probe core
  EXPECT_EQ(result("W13").evidence.dump(), R"({"response":"ok","http_status":200})");
  EXPECT_EQ(result("W11").conclusion, "请先选择一个可用节点，再重新检测。");
  EXPECT_TRUE(runner_.diag(Json::object())["probes"].empty()) << "every probe core was stopped";
}

TEST_F(ChecksOnStandinRunner, FaultsCascadeAndTheirFixesReachTheRunner) {
  std::filesystem::remove(runner_.corePath);
  asio::ip::tcp::acceptor taken(io_, {asio::ip::address_v4::loopback(), 0});
  run(core::Settings::setNode("nodeCustomMixedPort", static_cast<int>(taken.local_endpoint().port())));
  runner_.script("diagSystemProxy", "dead");

  runInOrder({"W15", "W4", "W5", "W7", "W8", "W9", "W6", "W13", "W14", "W11"});
  EXPECT_EQ(result("W4").conclusion, "加速程序文件可能被安全软件隔离。");
  EXPECT_EQ(result("W7").conclusion, "加速程序需要的端口被其他程序占用了。");
  EXPECT_EQ(result("W9").status, S::abnormal);
  // The core file and the port are in doubt: no probe core, nothing blamed downstream.
  EXPECT_EQ(result("W6").conclusion, "请先处理已发现的加速程序或端口问题。");
  EXPECT_EQ(result("W13").conclusion, "暂未连到可检查的加速程序控制接口。");
  EXPECT_EQ(result("W11").conclusion, "加速程序文件或启动检查有异常，请处理后再检测节点。");

  // The bound reinstall fix, in the session it was offered in: no download link is known yet.
  const auto reinstall = run(result("W4").fix->apply());
  ASSERT_TRUE(reinstall);
  EXPECT_FALSE(reinstall->ok);
  EXPECT_EQ(reinstall->message, "暂未取得官网下载地址。请恢复网络后重试，或从本应用官网下载安装包。");
  // The proxy fix changes the pretend Windows setting and can be undone.
  const auto proxyFix = run(result("W9").fix->apply());
  ASSERT_TRUE(proxyFix);
  EXPECT_TRUE(proxyFix->ok);
  ASSERT_TRUE(proxyFix->undo);
  EXPECT_TRUE(run(proxyFix->undo()));
}

}  // namespace
}  // namespace zvk::troubleshoot::checks
