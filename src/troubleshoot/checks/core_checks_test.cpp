/*
 * Checks the judges of the proxy core's ports, controller, node selection and outside reach
 * against hand-made answers and dependency results. The port tests start from a healthy set of
 * dependencies and override single entries, so each row shows what one changed check does to the
 * verdict. Further tests replay the same answer as a first run, a recheck or after a reconnect,
 * because the fix on offer depends on that. Sentences and steps are compared literally and must
 * change together with the judges.
 */
#include "troubleshoot/checks/core_checks.h"

#include <gtest/gtest.h>

#include "troubleshoot/checks/testing/fake_check_platform.h"

namespace zvk::troubleshoot::checks::testing {
namespace {

using S = DiagStatus;

using CoreChecks = FakePlatformTest;

// The dependencies of W6 with everything fine but the given overrides.
std::map<std::string, DiagResult> healthy(std::map<std::string, DiagResult> overrides = {}) {
  // W8 is present but found nothing, so conclusions built on this default set use the generic word
  // for security software.
  std::map<std::string, DiagResult> deps{{"W15", resultOf(S::skipped)}, {"W4", resultOf(S::normal)},
                                         {"W5", resultOf(S::normal)},   {"W7", resultOf(S::normal)},
                                         {"W8", softwareFound({})}};
  // An override replaces the whole result for its id; its evidence is not merged with the default.
  for (auto& [id, r] : overrides) deps[id] = r;
  return deps;
}

// The rows follow the judge's order of decision: W4 and W7 faults win even over two zero errors,
// then come success, nothing to test, a block and the unblocked failures.
TEST_F(CoreChecks, CorePortsVerdicts) {
  struct Case {
    const char* name;
    std::optional<int> control, mixed;
    const char* startup;
    std::map<std::string, DiagResult> deps;
    S status;
    const char* conclusion;
    std::vector<std::string> steps;
  };
  // With no security software in W8, the step about its protection log appears only for a blocked
  // verdict, so these two lists also tell the branches apart.
  const auto blockedSteps = std::vector<std::string>{"打开安全软件的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。",
                                                     "退出其他加速软件，处理完拦截后点击下方按钮复检。"};
  const auto plainStep = std::vector<std::string>{"退出其他加速软件，返回本应用重新连接。如果仍失败，请重启电脑后再试。"};
  // The same 10060 reads as blocked with W5 normal and as "not ready in time" with W5 abnormal. In
  // the "local port failed" row the startup word alone makes the block, as 10048 is none of the
  // codes the judge looks for. In "access denied" the error sits on the mixed port, which shows
  // that either port can trigger it.
  const Case cases[] = {
      {"both answer", 0, 0, "none", healthy(), S::normal, "本应用可以和加速程序通信。", {}},
      {"refused, not blocked", 10061, 0, "none", healthy(), S::abnormal, "加速程序没有接收本应用的连接。", plainStep},
      {"timed out", 10060, 0, "none", healthy(), S::abnormal, "加速程序的通信可能被安全软件拦住了。", blockedSteps},
      {"access denied", 0, 10013, "none", healthy(), S::abnormal, "加速程序的通信可能被安全软件拦住了。", blockedSteps},
      {"readiness, no errors", std::nullopt, std::nullopt, "readiness_timeout", healthy(), S::abnormal,
       "加速程序的通信可能被安全软件拦住了。", blockedSteps},
      {"readiness with a refusal", std::nullopt, 10061, "readiness_timeout", healthy(), S::abnormal,
       "加速程序没有接收本应用的连接。", plainStep},
      {"readiness, loopback unknown", std::nullopt, std::nullopt, "readiness_timeout", healthy({{"W5", resultOf(S::skipped)}}),
       S::abnormal, "加速程序没有及时准备好。", plainStep},
      {"timed out, loopback broken", 10060, 0, "none", healthy({{"W5", resultOf(S::abnormal)}}), S::abnormal,
       "加速程序没有及时准备好。", plainStep},
      {"local port failed", std::nullopt, 10048, "local_port_failed", healthy(), S::abnormal,
       "加速程序的通信可能被安全软件拦住了。", blockedSteps},
      {"process died", std::nullopt, std::nullopt, "process_died", healthy(), S::abnormal, "加速程序没有及时准备好。", plainStep},
      {"nothing to test", std::nullopt, std::nullopt, "none", healthy(), S::skipped,
       "现在没有可检查的加速连接。请先尝试连接一次。", {}},
      {"an unknown start word is none", 0, std::nullopt, "exploded", healthy(), S::skipped,
       "现在没有可检查的加速连接。请先尝试连接一次。", {}},
      {"ports fault first", 0, 0, "none", healthy({{"W7", resultOf(S::abnormal)}}), S::skipped,
       "请先处理已发现的加速程序或端口问题。", {}},
      {"core file fault first", 10061, 0, "none", healthy({{"W4", resultOf(S::abnormal)}}), S::skipped,
       "请先处理已发现的加速程序或端口问题。", {}},
  };
  for (const auto& c : cases) {
    const auto r = judgeCorePorts({.control = c.control, .mixed = c.mixed, .startup = c.startup}, *contextOf(c.deps), fixes);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.conclusion, c.conclusion) << c.name;
    EXPECT_EQ(r.steps, c.steps) << c.name;
  }
  // The unknown startup word is folded to "none" in the evidence too, and the port without an
  // answer stays null.
  const auto r = judgeCorePorts({.control = 0, .mixed = std::nullopt, .startup = "exploded"}, *contextOf(healthy()), fixes);
  EXPECT_EQ(r.evidence.dump(), R"({"control_error":0,"mixed_error":null,"startup":"none"})");
}

TEST_F(CoreChecks, BlockedCorePortsGuideFirstAndResetOnRecheck) {
  // The same answer is judged twice with healthy dependencies, so only the recheck flag can cause
  // the difference.
  const WindowsCorePortsResult timedOut{.control = 10060, .mixed = 0, .startup = "none"};
  auto first = judgeCorePorts(timedOut, *contextOf(healthy()), fixes);
  EXPECT_TRUE(first.guidanceRecheck);
  EXPECT_FALSE(first.fix);

  // On a recheck the guidance has been tried, so the flag goes away and the network reset takes
  // its place; the two never appear together.
  auto again = judgeCorePorts(timedOut, *contextOf(healthy(), /*isRecheck=*/true), fixes);
  EXPECT_FALSE(again.guidanceRecheck);
  ASSERT_TRUE(again.fix);
  EXPECT_EQ(again.fix->action, "winsock");
  EXPECT_EQ(again.fix->title, "网络重置（需要管理员确认，完成后需重启）");
  EXPECT_EQ(again.fix->confirmation, "请先保存工作。按 Windows 提示确认网络重置，完成后需要重启电脑。");

  // Not blocked: neither the guided recheck nor the reset, on either run.
  for (bool recheck : {false, true}) {
    // A refusal is not a block, so the second run brings no reset either.
    const auto r = judgeCorePorts({.control = 10061, .mixed = 0, .startup = "none"}, *contextOf(healthy(), recheck), fixes);
    EXPECT_FALSE(r.guidanceRecheck);
    EXPECT_FALSE(r.fix);
  }
}

TEST_F(CoreChecks, CorePortsNameTheSecuritySoftware) {
  // Three programs were found but only two are named: "clash" is not security software and must
  // not appear in the sentence.
  const auto deps = healthy({{"W8", softwareFound({"360", "clash", "huorong"})}});
  auto r = judgeCorePorts({.control = 10060, .mixed = 0, .startup = "none"}, *contextOf(deps), fixes);
  EXPECT_EQ(r.conclusion, "加速程序的通信可能被360 安全卫士、火绒安全拦住了。");
  EXPECT_EQ(r.steps.front(), "打开360 安全卫士、火绒安全的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。");
  // Not blocked, but security software runs: its step still comes first.
  r = judgeCorePorts({.control = 10061, .mixed = 0, .startup = "none"}, *contextOf(deps), fixes);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"打开360 安全卫士、火绒安全的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。",
                                               "退出其他加速软件，返回本应用重新连接。如果仍失败，请重启电脑后再试。"}));
}

TEST_F(CoreChecks, CorePortsWaitForTheStartFinding) {
  // Carries both marks on purpose: auto_cleaned has to win over the sharing violation on a first
  // run and also switch it off on a recheck.
  const auto cleaned = resultOf(S::abnormal, Json{{"startup_issue", "sharingViolation"}, {"auto_cleaned", true}});
  // The same violation without the cleanup keeps W6 waiting on both runs, since the file is still
  // held.
  const auto held = resultOf(S::abnormal, Json{{"startup_issue", "sharingViolation"}, {"win32_error", 32}});
  struct Case {
    DiagResult w15;
    bool recheck;
    // Empty means the precondition lets W6 go on and ask the platform.
    std::optional<std::string> skipped;
  };
  const Case cases[] = {
      {cleaned, false, "上次通信失败时发现的残留进程已清理，重连后可再检查。"},
      {cleaned, true, std::nullopt},
      {held, false, "请先处理加速程序文件被占用的问题。"},
      {held, true, "请先处理加速程序文件被占用的问题。"},
      {resultOf(S::normal, Json{{"startup_issue", "sharingViolation"}, {"resolved", true}}), false, std::nullopt},
      {resultOf(S::abnormal, Json{{"startup_issue", "accessDenied"}}), false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = corePortsPrecondition(*contextOf(healthy({{"W15", c.w15}}), c.recheck));
    // ASSERT ends the test on a mismatch, so neither optional is dereferenced while empty below.
    ASSERT_EQ(r.has_value(), c.skipped.has_value()) << c.w15.evidence.dump() << c.recheck;
    if (r) {
      EXPECT_EQ(r->status, S::skipped);
      EXPECT_EQ(r->conclusion, *c.skipped);
      // The precondition decides before the ports are asked, so there is nothing to report as
      // evidence.
      EXPECT_EQ(r->evidence, Json::object());
    }
  }
}

// The state decides, not the HTTP status: badResponse with 200 gives the same verdict as with 500.
// W5 matters only for noResponse, where it separates a suspected block with two steps from plain
// silence with one.
TEST_F(CoreChecks, ControllerAnswers) {
  using C = WindowsControlState;
  struct Case {
    C state;
    std::optional<int> http;
    S w5;
    S status;
    const char* conclusion;
    std::size_t steps;
    const char* fix;
  };
  const Case cases[] = {
      {C::unavailable, std::nullopt, S::normal, S::skipped, "暂未连到可检查的加速程序控制接口。", 0, ""},
      {C::ok, 200, S::normal, S::normal, "加速程序控制接口响应正常。", 0, ""},
      {C::noResponse, std::nullopt, S::normal, S::abnormal, "加速程序的通信可能被火绒安全拦住了。", 2, ""},
      {C::noResponse, std::nullopt, S::abnormal, S::abnormal, "加速程序没有及时回应控制请求。", 1, ""},
      {C::badResponse, 500, S::normal, S::abnormal, "加速程序异常，控制接口返回了错误。", 1, "restart"},
      {C::badResponse, 200, S::abnormal, S::abnormal, "加速程序异常，控制接口返回了错误。", 1, "restart"},
  };
  for (const auto& c : cases) {
    // W8 names a program in each row, yet the name shows up only in the blocked conclusion.
    const auto ctx = contextOf({{"W5", resultOf(c.w5)}, {"W8", softwareFound({"huorong"})}});
    const auto r = judgeController({.httpStatus = c.http, .state = c.state}, *ctx, fixes);
    EXPECT_EQ(r.status, c.status) << c.conclusion;
    EXPECT_EQ(r.conclusion, c.conclusion);
    EXPECT_EQ(r.steps.size(), c.steps) << c.conclusion;
    EXPECT_EQ(r.fix ? r.fix->action : "", c.fix) << c.conclusion;
  }
  // An empty context is enough here, because a bad response is judged without looking at other
  // checks.
  const auto r = judgeController({.httpStatus = 500, .state = C::badResponse}, *contextOf(), fixes);
  EXPECT_EQ(r.evidence.dump(), R"({"response":"badResponse","http_status":500})");
  EXPECT_EQ(r.fix->title, "一键重启加速");
  // The restart fix asks for a recheck after the reconnect, the situation in which judgeSelector
  // stops offering another restart.
  EXPECT_TRUE(r.fix->recheckAfterReconnect);
  // W8 is absent from this context altogether, and the step still falls back to the generic word.
  EXPECT_EQ(judgeController({.httpStatus = std::nullopt, .state = C::noResponse}, *contextOf({{"W5", resultOf(S::normal)}}), fixes)
                .steps.front(),
            "打开安全软件的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。");
}

// A rejected or mismatched selection offers a restart once. If it persists after a reconnect, the
// fix disappears and program_problem is set. The ok and unavailable states give the same result on
// both runs.
TEST_F(CoreChecks, SelectorBeforeAndAfterAReconnect) {
  using Sel = WindowsSelectorState;
  struct Case {
    Sel state;
    bool afterReconnect;
    S status;
    const char* conclusion;
    const char* fix;
    bool programProblem;
  };
  const Case cases[] = {
      {Sel::ok, false, S::normal, "加速程序选中了当前节点。", "", false},
      {Sel::ok, true, S::normal, "加速程序选中了当前节点。", "", false},
      {Sel::mismatch, false, S::abnormal, "加速程序未能确认已切到当前节点。", "restart", false},
      {Sel::rejected, false, S::abnormal, "加速程序未能确认已切到当前节点。", "restart", false},
      {Sel::mismatch, true, S::abnormal, "重启后，加速程序仍无法选中当前节点。", "", true},
      {Sel::rejected, true, S::abnormal, "重启后，加速程序仍无法选中当前节点。", "", true},
      {Sel::unavailable, false, S::skipped, "暂时无法核对当前节点的切换结果。", "", false},
      {Sel::unavailable, true, S::skipped, "暂时无法核对当前节点的切换结果。", "", false},
  };
  for (const auto& c : cases) {
    // Both match values stay fixed over the table, so ok passes even with an isolated mismatch:
    // they are evidence and do not steer the verdict.
    const auto r = judgeSelector({.isolatedMatches = false, .liveMatches = std::nullopt, .state = c.state},
                                 *contextOf({}, false, c.afterReconnect), fixes);
    EXPECT_EQ(r.status, c.status) << c.conclusion;
    EXPECT_EQ(r.conclusion, c.conclusion);
    EXPECT_EQ(r.fix ? r.fix->action : "", c.fix) << c.conclusion;
    // Tests for the key itself, because it is left out rather than set to false when a restart has
    // not been tried or the selection is fine.
    EXPECT_EQ(r.evidence.contains("program_problem"), c.programProblem) << c.conclusion;
  }
  auto r = judgeSelector({.isolatedMatches = std::nullopt, .liveMatches = false, .state = Sel::mismatch},
                         *contextOf({}, false, true), fixes);
  EXPECT_EQ(r.evidence.dump(), R"({"selector":"mismatch","live_matches":false,"isolated_matches":null,"program_problem":true})");
  EXPECT_EQ(r.steps, std::vector<std::string>{"请在本应用反馈中说明排障结果。"});
  // A live match of true does not rescue a rejected selection; the restart steps are still given.
  r = judgeSelector({.isolatedMatches = false, .liveMatches = true, .state = Sel::rejected}, *contextOf(), fixes);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"一键重启加速，再检查当前节点。", "如果仍失败，请在本应用反馈中说明排障结果。"}));
}

TEST_F(CoreChecks, ExternalAccess) {
  auto r = judgeExternal({.exitIp = true, .latencyMs = 183});
  EXPECT_EQ(r.status, S::normal);
  EXPECT_EQ(r.conclusion, "外网可以访问（约 183 毫秒）。");
  EXPECT_EQ(r.evidence.dump(), R"({"latency_ms":183,"exit_ip_received":true})");
  // Each partial answer lacks just one half, which proves that latency and exit address are both
  // needed for a normal result.
  for (const WindowsExternalResult partial : {WindowsExternalResult{.exitIp = false, .latencyMs = 183},
                                             WindowsExternalResult{.exitIp = true, .latencyMs = std::nullopt}}) {
    r = judgeExternal(partial);
    EXPECT_EQ(r.status, S::abnormal);
    EXPECT_EQ(r.conclusion, "已经连接，但部分外网检测没有收到回应。");
    EXPECT_EQ(r.steps, std::vector<std::string>{"先试着打开一个外网网页。若仍打不开，请重新连接或换一个节点。"});
  }
}

}  // namespace
}  // namespace zvk::troubleshoot::checks::testing
