/*
 * Pins what judgeStartup makes of a core start: status, conclusion, steps, fix and evidence. The
 * tests build a WindowsStartupResult with failure(), pass it with hand-set StartupFacts and the
 * fixture's fix maker, and compare the result that comes back. The fake platform gets a call only
 * when a fix is applied. A table covers plain failures; the later tests cover the ticket, no
 * failure, a resolved failure and one whose residue was already cleaned.
 */
#include "troubleshoot/checks/startup_check.h"

#include <gtest/gtest.h>

#include "troubleshoot/checks/computer_checks.h"
#include "troubleshoot/checks/testing/fake_check_platform.h"

namespace zvk::troubleshoot::checks::testing {
namespace {

using S = DiagStatus;
using Issue = diag::WindowsStartupIssue;

class StartupCheck : public FakePlatformTest {
 protected:
  // Fields that are not passed in keep their defaults; the tests for resolved and cleaned starts
  // set theirs on the returned value.
  static WindowsStartupResult failure(Issue issue, int code, std::optional<int> ticket = std::nullopt) {
    WindowsStartupResult out{};
    out.issue = issue;
    out.errorCode = code;
    out.residualTicket = ticket;
    return out;
  }
};

// Two inputs besides the issue choose the fix. A ticket turns sharingViolation from no fix into
// residualCore, and the TUN setting decides whether the elevation and adapter issues offer
// smartMode: code 740 with TUN on offers it, the same code with TUN off gives the same text and no
// fix.
TEST_F(StartupCheck, TheStartFailureTable) {
  struct Case {
    Issue issue;
    int code;
    std::optional<int> ticket;
    bool tunOn;
    const char* conclusion;
    std::vector<std::string> steps;
    const char* fix;
  };
  const Case cases[] = {
      {Issue::missingFile, 2, {}, false, "加速程序文件可能被安全软件隔离。", quarantineSteps(), "reinstall"},
      {Issue::accessDenied, 5, {}, false, "Windows 拒绝启动加速程序。",
       {"查看 Windows 安全中心和安全软件的防护记录，确认后允许本应用运行。", "如果安装目录的权限被更改，请使用正式安装包重新安装。"}, ""},
      {Issue::sharingViolation, 32, {}, false, "上次启动时加速程序文件被占用。",
       {"请重新连接一次。如果文件仍被占用，退出旧的客户端窗口或重启电脑。"}, ""},
      {Issue::sharingViolation, 32, 7, false, "上次启动时加速程序文件被占用。",
       {"可以结束检测到的本应用残留进程，再试一次连接。"}, "residualCore"},
      {Issue::elevationRequired, 740, {}, true, "Windows 要求管理员授权才能启动TUN增强模式。",
       {"重新连接，按 Windows 提示选择「是」，或用智能代理继续连接。"}, "smartMode"},
      {Issue::elevationRequired, 740, {}, false, "Windows 要求管理员授权才能启动TUN增强模式。",
       {"重新连接，按 Windows 提示选择「是」，或用智能代理继续连接。"}, ""},
      {Issue::elevationCancelled, 1223, {}, true, "管理员授权已取消，TUN增强模式未启动。",
       {"重新连接时，在 Windows 确认窗口选择「是」，或用智能代理继续连接。"}, "smartMode"},
      {Issue::elevationCancelled, 1223, {}, false, "管理员授权已取消，TUN增强模式未启动。",
       {"重新连接时，在 Windows 确认窗口选择「是」，或用智能代理继续连接。"}, ""},
      {Issue::invalidConfig, 0, {}, false, "加速程序无法读取本次连接的配置。",
       {"重新连接以生成配置。如果仍失败，请在本应用反馈中说明排障结果。"}, "restart"},
      {Issue::tunAdapterResidual, 0, {}, true, "上次连接留下的虚拟网卡与TUN增强模式冲突。",
       {"可以切回智能代理继续使用。若需使用TUN增强模式，请重启电脑后再试。"}, "smartMode"},
      {Issue::tunAdapterResidual, 0, {}, false, "上次连接留下的虚拟网卡与TUN增强模式冲突。",
       {"可以切回智能代理继续使用。若需使用TUN增强模式，请重启电脑后再试。"}, ""},
  };
  for (const auto& c : cases) {
    const auto r = judgeStartup(failure(c.issue, c.code, c.ticket), {.tunEnabledBySettings = c.tunOn}, fixes);
    const std::string name(diag::issueName(c.issue));
    EXPECT_EQ(r.status, S::abnormal) << name;
    EXPECT_EQ(r.conclusion, c.conclusion) << name;
    EXPECT_EQ(r.steps, c.steps) << name;
    // A missing fix reads as an empty action, so one comparison serves the rows with and without a
    // fix.
    EXPECT_EQ(r.fix ? r.fix->action : "", c.fix) << name << " tun " << c.tunOn;
    Json evidence{{"startup_issue", name}, {"win32_error", c.code}};
    // Evidence tells only whether a residual was found, not its ticket: 7 shows up as true. The
    // whole object is compared, so an extra key fails as well.
    if (c.issue == Issue::sharingViolation) evidence["owned_residual_found"] = c.ticket.has_value();
    EXPECT_EQ(r.evidence, evidence) << name;
  }
}

TEST_F(StartupCheck, FixesAreBoundAndCarryTheTicket) {
  const auto r = judgeStartup(failure(Issue::sharingViolation, 32, 7), {}, fixes);
  ASSERT_TRUE(r.fix);
  EXPECT_EQ(r.fix->title, "一键结束残留进程");
  EXPECT_EQ(r.fix->confirmation, "将结束检测到的本应用残留加速进程，再试一次连接。");
  // Only applying the fix shows that it kept the ticket: the 7 of the startup result must arrive
  // in the platform call.
  const auto call = applied(r.fix);
  EXPECT_EQ(call.fix, WindowsFix::residualCore);
  EXPECT_EQ(call.cleanupTicket, 7);
}

TEST_F(StartupCheck, NothingToAttributeResolvedOrCleaned) {
  // With no failure, the verdict is normal only if afterReconnect and connected both hold. The
  // loop below shows that one alone, or neither, gives skipped.
  auto r = judgeStartup(std::nullopt, {.afterReconnect = true, .connected = true}, fixes);
  EXPECT_EQ(r.status, S::normal);
  EXPECT_EQ(r.conclusion, "加速程序已重新启动。");
  EXPECT_EQ(r.evidence, Json::object());
  for (const StartupFacts facts : {StartupFacts{.afterReconnect = true}, StartupFacts{.connected = true}, StartupFacts{}}) {
    r = judgeStartup(std::nullopt, facts, fixes);
    EXPECT_EQ(r.status, S::skipped);
    EXPECT_EQ(r.conclusion, "最近一次启动没有可归因的错误。");
  }

  // The issue and code 32 are still set, yet `resolved` wins: the status is normal and win32_error
  // is left out of the evidence.
  auto resolved = failure(Issue::sharingViolation, 32);
  resolved.resolved = true;
  r = judgeStartup(resolved, {}, fixes);
  EXPECT_EQ(r.status, S::normal);
  EXPECT_EQ(r.conclusion, "已结束残留加速进程，可以重新连接。");
  EXPECT_EQ(r.evidence.dump(), R"({"startup_issue":"sharingViolation","resolved":true})");
  // The conclusion follows the issue that was resolved, so the same flag now speaks of the switch
  // to smart mode.
  resolved.issue = Issue::elevationCancelled;
  EXPECT_EQ(judgeStartup(resolved, {.tunEnabledBySettings = false}, fixes).conclusion, "已切回智能代理，可以重新连接。");

  // Unlike a resolved failure, a cleaned one stays abnormal; the fix becomes a reconnect, and the
  // cleanup's time and id join the evidence.
  auto cleaned = failure(Issue::sharingViolation, 32);
  cleaned.residualCleanup = proxy::WindowsResidualCleanup{.diagnosticId = "conn-abc-1", .residualCleanedMs = 1700000000123};
  r = judgeStartup(cleaned, {}, fixes);
  EXPECT_EQ(r.status, S::abnormal);
  EXPECT_EQ(r.conclusion, "已清理残留，可以直接重新连接。");
  EXPECT_EQ(r.steps, std::vector<std::string>{"上次连接因残留加速进程占用文件而失败。"});
  EXPECT_EQ(r.evidence.dump(),
            R"({"startup_issue":"sharingViolation","win32_error":32,"auto_cleaned":true,"cleaned_at_ms":1700000000123,)"
            R"("connection_attempt_id":"conn-abc-1"})");
  ASSERT_TRUE(r.fix);
  EXPECT_EQ(r.fix->action, "reconnect");
  EXPECT_EQ(r.fix->relatedRechecks, (std::vector<std::string>{"W6", "W12"}));
}

}  // namespace
}  // namespace zvk::troubleshoot::checks::testing
