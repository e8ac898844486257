/*
 * Explains the last failed start of the core and offers a matching fix. judgeStartup settles the
 * cases that need no repair of the cause first: no record, residue already cleaned, issue already
 * resolved. What remains goes to openIssue, which takes the text, steps and kind of offer from
 * issueFinding and turns the offer into a fix through FixMaker.
 */
#include "troubleshoot/checks/startup_check.h"

#include "troubleshoot/checks/computer_checks.h"
#include "troubleshoot/checks/judgement.h"

namespace zvk::troubleshoot::checks {

using S = DiagStatus;
using Issue = diag::WindowsStartupIssue;

namespace {

// What a start problem offers while no fix of this page removed it yet.
enum class Offer { none, reinstall, residualCore, leaveTun, restart };

// openIssue unpacks this by position, so the order of the fields matters.
struct IssueFinding {
  const char* conclusion;
  std::vector<std::string> steps;
  Offer offer;
};

// residualFound affects only a sharing violation.
IssueFinding issueFinding(Issue issue, bool residualFound) {
  switch (issue) {
    case Issue::missingFile: return {"加速程序文件可能被安全软件隔离。", quarantineSteps(), Offer::reinstall};
    case Issue::accessDenied:
      return {"Windows 拒绝启动加速程序。",
              {"查看 Windows 安全中心和安全软件的防护记录，确认后允许本应用运行。",
               "如果安装目录的权限被更改，请使用正式安装包重新安装。"},
              Offer::none};
    case Issue::sharingViolation:
      // The residualCore offer is made only behind this test, because openIssue then reads the
      // ticket without checking it.
      if (residualFound)
        return {"上次启动时加速程序文件被占用。", {"可以结束检测到的本应用残留进程，再试一次连接。"}, Offer::residualCore};
      return {"上次启动时加速程序文件被占用。", {"请重新连接一次。如果文件仍被占用，退出旧的客户端窗口或重启电脑。"}, Offer::none};
    case Issue::elevationRequired:
      return {"Windows 要求管理员授权才能启动TUN增强模式。",
              {"重新连接，按 Windows 提示选择「是」，或用智能代理继续连接。"},
              Offer::leaveTun};
    case Issue::elevationCancelled:
      return {"管理员授权已取消，TUN增强模式未启动。",
              {"重新连接时，在 Windows 确认窗口选择「是」，或用智能代理继续连接。"},
              Offer::leaveTun};
    case Issue::invalidConfig:
      return {"加速程序无法读取本次连接的配置。", {"重新连接以生成配置。如果仍失败，请在本应用反馈中说明排障结果。"}, Offer::restart};
    case Issue::tunAdapterResidual:
      return {"上次连接留下的虚拟网卡与TUN增强模式冲突。",
              {"可以切回智能代理继续使用。若需使用TUN增强模式，请重启电脑后再试。"},
              Offer::leaveTun};
  }
  // Reached only by a value that no case handles; it gives an empty conclusion and no offer.
  return {"", {}, Offer::none};
}

DiagResult openIssue(const WindowsStartupResult& startup, const StartupFacts& facts, const FixMaker& fixes) {
  Json evidence{{"startup_issue", diag::issueName(startup.issue)}, {"win32_error", startup.errorCode}};
  // Recorded for this issue alone, since only here does a found residue change the advice.
  if (startup.issue == Issue::sharingViolation) evidence["owned_residual_found"] = startup.residualTicket.has_value();
  auto [conclusion, steps, offer] = issueFinding(startup.issue, startup.residualTicket.has_value());
  auto out = finding(S::abnormal, conclusion, std::move(evidence), std::move(steps));
  // The steps stay in place even when no fix results, as with leaveTun while TUN is off.
  switch (offer) {
    case Offer::none: break;
    case Offer::reinstall: out.fix = fixes.reinstall(); break;
    case Offer::residualCore: out.fix = fixes.residualCore(*startup.residualTicket); break;
    // Leaving TUN only helps while TUN is on.
    case Offer::leaveTun: out.fix = facts.tunEnabledBySettings ? fixes.smartMode(true) : nullptr; break;
    case Offer::restart: out.fix = fixes.restart(); break;
  }
  return out;
}

}  // namespace

// Tests run from most settled to still open, and the first match returns.
DiagResult judgeStartup(const std::optional<WindowsStartupResult>& startup, const StartupFacts& facts,
                        const FixMaker& fixes) {
  if (!startup) {
    // Both facts are needed: after a reconnect that did not connect, the missing record proves
    // nothing and the check is skipped.
    if (facts.afterReconnect && facts.connected) return finding(S::normal, "加速程序已重新启动。");
    return finding(S::skipped, "最近一次启动没有可归因的错误。");
  }
  const std::string issue(diag::issueName(startup->issue));
  // Tested before resolved, so a record with both still offers the reconnect. The status stays
  // abnormal because the cleanup alone does not restore the connection.
  if (const auto& cleanup = startup->residualCleanup) {
    auto out = finding(S::abnormal, "已清理残留，可以直接重新连接。",
                       Json{{"startup_issue", issue},
                            {"win32_error", startup->errorCode},
                            {"auto_cleaned", true},
                            {"cleaned_at_ms", cleanup->residualCleanedMs},
                            {"connection_attempt_id", cleanup->diagnosticId}},
                       {"上次连接因残留加速进程占用文件而失败。"});
    out.fix = fixes.reconnect();
    return out;
  }
  // Any issue other than a sharing violation gets the sentence about switching back to smart mode.
  if (startup->resolved)
    return finding(S::normal,
                   startup->issue == Issue::sharingViolation ? "已结束残留加速进程，可以重新连接。" : "已切回智能代理，可以重新连接。",
                   Json{{"startup_issue", issue}, {"resolved", true}});
  return openIssue(*startup, facts, fixes);
}

}  // namespace zvk::troubleshoot::checks
