/*
 * Runs judgeNodes and nodesPrecondition on hand-built probe results and dependency statuses,
 * without a real probe. The helpers start from a healthy computer, so each case changes only what
 * its verdict depends on. The tables compare status, conclusion and cause together, which pins the
 * order of the cascade as well as its branches; further tests cover the evidence, the advice steps
 * and the offered fix.
 */
#include "troubleshoot/checks/node_check.h"

#include <gtest/gtest.h>

#include "troubleshoot/checks/testing/fake_check_platform.h"

namespace zvk::troubleshoot::checks::testing {
namespace {

using S = DiagStatus;

// Empty optionals stand for steps that gave no answer, which the judgement treats differently from
// false or 0.
NodeProbeRecord probe(std::optional<bool> tcp, std::optional<bool> handshake, std::optional<int> target,
                      std::optional<int> reference, bool localError = false) {
  NodeProbeRecord out{};
  out.tcp = tcp;
  out.handshake = handshake;
  out.targetHttp = target;
  out.referenceHttp = reference;
  out.localSocketError = localError;
  return out;
}

// A core that reaches the node by TCP but cannot speak through it at all.
const NodeProbeRecord kCoreOnly = probe(true, false, 0, 0);

// Direct access to the target works by default (204), so a case must pass another value to bring
// the site or this computer under suspicion.
WindowsNodeResult nodeResult(std::optional<NodeProbeRecord> rvv, std::optional<NodeProbeRecord> trojan,
                             std::optional<int> direct = 204) {
  WindowsNodeResult out{};
  out.directTargetHttp = direct;
  out.rvv = rvv;
  out.trojan = trojan;
  return out;
}

// The defaults are normal statuses and no found software, so neither the local network nor
// security software is blamed unless a case asks for it.
std::map<std::string, DiagResult> deps(S w1 = S::normal, S w2 = S::normal, std::vector<std::string> software = {}) {
  return {{"W1", resultOf(w1)},          {"W2", resultOf(w2)},          {"W4", resultOf(S::normal)},
          {"W5", resultOf(S::normal)},   {"W8", softwareFound(software)}, {"W14", resultOf(S::normal)}};
}

using NodeCheck = FakePlatformTest;

// Several inputs satisfy more than one branch, so moving a branch in judgeNodes should fail a case
// here.
TEST_F(NodeCheck, TheCascade) {
  struct Case {
    const char* name;
    WindowsNodeResult nodes;
    std::map<std::string, DiagResult> deps;
    S status;
    const char* cause;  // "" for none
    const char* conclusion;
  };
  // Two failing nodes and no replacement: the smallest input that blames the core's outbound
  // access.
  auto twoBlocked = nodeResult(kCoreOnly, kCoreOnly, 204);
  twoBlocked.coreOnlyFailuresByNode = {true, true};
  // With one entry the list is below the minimum of two. TCP was reached and there is no reference
  // page, so the result falls through to the node.
  auto oneBlocked = twoBlocked;
  oneBlocked.coreOnlyFailuresByNode = {true};
  // Same failures, but a working replacement shows that traffic can get out, so the cause becomes
  // the node.
  auto blockedButReplaced = twoBlocked;
  blockedButReplaced.replacementNodeId = 42;
  // The node connects and shakes hands yet gives status 0 for the target, so only the replacement
  // separates this from the plain node verdict.
  auto replaced = nodeResult(probe(true, true, 0, 0), std::nullopt);
  replaced.replacementNodeId = 42;
  // Neighbouring rows often differ in one input. With W2 abnormal, a direct status of 0 gives
  // local_network and 204 gives node; with a reference status of 200, a direct 0 or no value gives
  // target_site and 204 gives node.
  const Case cases[] = {
      {"the node reaches the target", nodeResult(probe(true, true, 403, 200), probe(true, true, 204, 200)), deps(), S::normal, "",
       "当前节点可以访问目标网站。"},
      {"core blocked on two nodes", twoBlocked, deps(), S::abnormal, "core_outbound_blocked", "加速程序联网被防火墙或安全软件拦截。"},
      {"one node cannot tell", oneBlocked, deps(), S::abnormal, "node", "节点问题。当前节点的连接或转发未通过检测。"},
      {"a replacement overrides the block", blockedButReplaced, deps(), S::abnormal, "node",
       "节点问题。当前节点无法访问目标网站，已找到同区或邻近地区的可用节点。"},
      {"no probe answered", nodeResult(probe(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt), deps(),
       S::skipped, "", "节点探测未取得足够的握手或网页响应，请重新检测。"},
      {"no probes at all", nodeResult(std::nullopt, std::nullopt), deps(), S::skipped, "",
       "节点探测未取得足够的握手或网页响应，请重新检测。"},
      {"refused without web answers", nodeResult(probe(false, std::nullopt, std::nullopt, std::nullopt), std::nullopt), deps(),
       S::abnormal, "node", "节点问题。当前节点的连接或转发未通过检测。"},
      {"computer offline", nodeResult(probe(true, true, 0, 0), std::nullopt), deps(S::abnormal), S::abnormal, "local_network",
       "本机网络问题。电脑无法稳定访问节点。"},
      {"local socket errors", nodeResult(probe(false, std::nullopt, std::nullopt, std::nullopt, true), std::nullopt), deps(),
       S::abnormal, "local_network", "本机网络问题。电脑无法稳定访问节点。"},
      {"api down and no direct page", nodeResult(probe(false, false, 0, 0), probe(false, false, 0, 0), 0), deps(S::normal, S::abnormal),
       S::abnormal, "local_network", "本机网络问题。电脑无法稳定访问节点。"},
      {"api down, direct page answers", nodeResult(probe(false, false, 0, 0), std::nullopt, 204), deps(S::normal, S::abnormal),
       S::abnormal, "node", "节点问题。当前节点的连接或转发未通过检测。"},
      {"target site only", nodeResult(probe(true, true, 0, 200), std::nullopt, 0), deps(), S::abnormal, "target_site",
       "目标站问题。当前节点能打开参考网站，但目标网站未正常响应。"},
      {"target site, no direct probe", nodeResult(probe(true, true, 0, 200), std::nullopt, std::nullopt), deps(), S::abnormal,
       "target_site", "目标站问题。当前节点能打开参考网站，但目标网站未正常响应。"},
      {"direct target fine: the node", nodeResult(probe(true, true, 0, 200), std::nullopt, 204), deps(), S::abnormal, "node",
       "节点问题。当前节点的连接或转发未通过检测。"},
      {"reference beats a broken computer", nodeResult(probe(true, true, 0, 200), std::nullopt, 0), deps(S::abnormal), S::abnormal,
       "target_site", "目标站问题。当前节点能打开参考网站，但目标网站未正常响应。"},
      {"security software suspected", nodeResult(probe(false, false, 0, 0), std::nullopt), deps(S::normal, S::normal, {"kaspersky"}),
       S::abnormal, "security_software_suspected", "加速程序联网可能被卡巴斯基拦截。"},
      {"security software but the node answers TCP", nodeResult(probe(true, false, 0, 0), std::nullopt),
       deps(S::normal, S::normal, {"kaspersky"}), S::abnormal, "node", "节点问题。当前节点的连接或转发未通过检测。"},
      {"replacement found", replaced, deps(), S::abnormal, "node",
       "节点问题。当前节点无法访问目标网站，已找到同区或邻近地区的可用节点。"},
  };
  for (const auto& c : cases) {
    const auto r = judgeNodes(c.nodes, *contextOf(c.deps), fixes);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.conclusion, c.conclusion) << c.name;
    // The default turns a missing cause into an empty string, so rows without a cause also prove
    // that none was written.
    EXPECT_EQ(r.evidence.value("cause", ""), c.cause) << c.name;
    // A fix is expected only with an abnormal verdict and a replacement id; every other row must
    // come back without one.
    const bool offersNode = c.nodes.replacementNodeId.has_value() && c.status == S::abnormal;
    EXPECT_EQ(r.fix ? r.fix->action : "", offersNode ? "node" : "") << c.name;
  }
}

// Follows one result from the evidence through to the call that the platform receives.
TEST_F(NodeCheck, EvidenceAndTheNodeFix) {
  auto nodes = nodeResult(probe(true, false, 0, 0, false), std::nullopt, 0);
  // One answer and one gap, to show that the gap is kept as null.
  nodes.alternatives = {true, std::nullopt};
  nodes.coreOnlyFailuresByNode = {true};
  nodes.replacementNodeId = 42;
  const auto r = judgeNodes(nodes, *contextOf(deps()), fixes);
  // Comparing the dump pins the key order too: cause comes last because withCause adds it after
  // the base evidence.
  EXPECT_EQ(r.evidence.dump(),
            R"({"direct_target_http":0,"rvv":{"node_tcp":true,"node_handshake":false,"proxy_target_http":0,)"
            R"("proxy_reference_http":0,"local_socket_error":false},"trojan":null,"alternatives":[true,null],)"
            R"("core_only_failures_by_node":[true],"cause":"node"})");
  EXPECT_EQ(r.steps, std::vector<std::string>{"点击一键换节点，再试着打开之前打不开的网站。"});
  ASSERT_TRUE(r.fix);
  EXPECT_EQ(r.fix->title, "一键换节点");
  EXPECT_EQ(r.fix->relatedRechecks, std::vector<std::string>{"W12"});
  // The id 42 has to pass from the node result through FixMaker::node and apply into the platform
  // call.
  const auto call = applied(r.fix);
  EXPECT_EQ(call.fix, WindowsFix::node);
  EXPECT_EQ(call.replacement, 42);
}

// Reaches outboundSteps through the blocked core verdict, which needs no replacement and failures
// on two or more nodes.
TEST_F(NodeCheck, OutboundStepsNameTheSoftware) {
  auto nodes = nodeResult(kCoreOnly, kCoreOnly);
  nodes.coreOnlyFailuresByNode = {true, true, true};
  // Security and VPN keys are interleaved on purpose: each sentence must pick its own kind and
  // keep W8's order, so huorong comes before 360 and other_vpn before clash.
  auto r = judgeNodes(nodes, *contextOf(deps(S::normal, S::normal, {"huorong", "other_vpn", "clash", "360"})), fixes);
  EXPECT_EQ(r.steps, (std::vector<std::string>{
                         "打开 Windows 安全中心 → 防火墙和网络保护 → 允许应用通过防火墙，确认已允许本应用的加速程序。",
                         "在「高级设置 → 出站规则」检查是否有阻止本应用加速程序的规则。确认后解除该条阻止，并允许出站连接。",
                         "打开火绒安全、360 安全卫士的防护记录，把确认来自本应用的加速程序加入信任区，再重新检测。",
                         "退出其他加速软件（其他加速软件、Clash）后复检。"}));
  // Without found software the VPN step disappears, leaving three, and the third falls back to the
  // generic word.
  r = judgeNodes(nodes, *contextOf(deps()), fixes);
  // An assertion that stops the test, since the next line indexes the third step.
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_EQ(r.steps[2], "打开安全软件的防护记录，把确认来自本应用的加速程序加入信任区，再重新检测。");
}

TEST_F(NodeCheck, ProbeUnavailableReasons) {
  // The last row matches no branch of reasonConclusion and so covers its general sentence.
  const std::pair<const char*, const char*> cases[] = {
      {"no_node", "请先选择一个可用节点，再重新检测。"},
      {"node_config", "当前节点缺少可检测的协议配置，请换一个节点再检测。"},
      {"connection_changed", "检测期间连接状态或节点已变更，请等待连接状态稳定后重新检测。"},
      {"no_direct_adapter", "TUN增强模式下找不到可供独立探测使用的直连网卡。请确认系统网络可用后重试。"},
      {"install_path_unverified", "无法核验供独立探测使用的加速程序安装路径。"},
      {"core_unverified", "无法核对供独立探测使用的加速程序文件。"},
      {"probe_busy", "已有独立探测正在运行，请稍后重新检测。"},
      {"start_failed", "独立探测进程未能启动或提前退出，请重新检测。"},
      {"core_exited", "独立探测进程未能启动或提前退出，请重新检测。"},
      {"invalid_config", "独立探测无法使用当前节点的协议配置。"},
      {"port_unavailable", "独立探测无法使用本机临时端口，请重新检测。"},
      {"mixed_unavailable", "独立探测无法使用本机临时端口，请重新检测。"},
      {"probe_unavailable", "未能建立用于节点检测的独立探测，请重新检测。"},
  };
  for (const auto& [reason, conclusion] : cases) {
    // A reason wins even over TCP results that would otherwise decide.
    auto nodes = nodeResult(probe(false, std::nullopt, std::nullopt, std::nullopt, true), std::nullopt, 0);
    // Without this reason the same probe would give local_network: TCP was refused and the local
    // socket error is set.
    nodes.reason = reason;
    const auto r = judgeNodes(nodes, *contextOf(deps()), fixes);
    EXPECT_EQ(r.status, S::skipped) << reason;
    EXPECT_EQ(r.conclusion, conclusion) << reason;
    EXPECT_EQ(r.evidence.value("probe_unavailable", ""), reason);
    // The probe record must stay in the evidence although the verdict ignores it.
    EXPECT_TRUE(r.evidence.contains("rvv"));
  }
}

// The live status must decide alone, whatever the probes or the reason say.
TEST_F(NodeCheck, AfterAReconnectOnlyTheLiveConnectionCounts) {
  struct Case {
    std::optional<int> live;
    S status;
    const char* conclusion;
  };
  // The 200 row shows that a successful page other than 204 still fails the recheck.
  const Case cases[] = {
      {std::nullopt, S::skipped, "当前连接尚未就绪，请连接后重新检测。"},
      {204, S::normal, "切换后的连接可以访问目标网站。"},
      {0, S::abnormal, "切换后的连接未通过网页连通性复检。"},
      {200, S::abnormal, "切换后的连接未通过网页连通性复检。"},
  };
  for (const auto& c : cases) {
    // This probe would give a normal verdict by itself, so the abnormal rows prove that it is not
    // consulted.
    auto nodes = nodeResult(probe(true, true, 204, 200), std::nullopt);
    nodes.liveTargetHttp = c.live;
    // The row without a live status also carries a reason, whose own sentence must not replace the
    // not ready one.
    nodes.reason = c.live ? std::nullopt : std::optional<std::string>("connection_changed");
    const auto r = judgeNodes(nodes, *contextOf(deps(), true, /*afterReconnect=*/true), fixes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.conclusion, c.conclusion);
    // Equality with the whole object proves that no probe evidence leaks into the recheck.
    EXPECT_EQ(r.evidence, (Json{{"live_target_http", c.live ? Json(*c.live) : Json(nullptr)}}));
    EXPECT_EQ(r.steps.size(), c.status == S::abnormal ? 1u : 0u);
  }
}

// Starts with both faults and removes them one at a time, which shows that W4 is reported before
// W5.
TEST_F(NodeCheck, LocalFaultsSkipBeforeProbing) {
  auto d = deps();
  d["W4"] = resultOf(S::abnormal);
  d["W5"] = resultOf(S::abnormal);
  EXPECT_EQ(nodesPrecondition(*contextOf(d))->conclusion, "加速程序文件或启动检查有异常，请处理后再检测节点。");
  // Skipped is not abnormal, so W4 stops blocking and the W5 message appears.
  d["W4"] = resultOf(S::skipped);
  EXPECT_EQ(nodesPrecondition(*contextOf(d))->conclusion, "电脑内部通信有异常，请处理后再检测节点。");
  d["W5"] = resultOf(S::normal);
  EXPECT_FALSE(nodesPrecondition(*contextOf(d)));
}

}  // namespace
}  // namespace zvk::troubleshoot::checks::testing
