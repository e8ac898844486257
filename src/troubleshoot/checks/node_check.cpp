/*
 * Turns the raw node probe results into one finding that names who is at fault: the core's
 * outbound access, this computer, the target site, security software or the node. judgeNodes first
 * handles the recheck after a reconnect and an unavailable probe, then walks a cascade in which
 * the first match returns, so the order of its branches is part of the logic. The branches read
 * the W1, W2 and W8 results from the context, and withCause records the verdict in the evidence.
 * nodesPrecondition is meant to run earlier, before the platform is asked.
 */
#include "troubleshoot/checks/node_check.h"

#include <algorithm>
#include <string_view>

#include "troubleshoot/checks/judgement.h"
#include "troubleshoot/checks/software_names.h"

namespace zvk::troubleshoot::checks {

using S = DiagStatus;

namespace {

// An absent probe becomes a plain null, while a probe that ran without an answer becomes an object
// with null members, so the two stay distinguishable.
Json probeEvidence(const std::optional<NodeProbeRecord>& probe) {
  if (!probe) return nullptr;
  return Json{{"node_tcp", orNull(probe->tcp)},
              {"node_handshake", orNull(probe->handshake)},
              {"proxy_target_http", orNull(probe->targetHttp)},
              {"proxy_reference_http", orNull(probe->referenceHttp)},
              {"local_socket_error", probe->localSocketError}};
}

// Alternatives without an answer stay in the array as null, so positions still match the input.
Json baseEvidence(const WindowsNodeResult& nodes) {
  Json alternatives = Json::array();
  for (const auto& a : nodes.alternatives) alternatives.push_back(orNull(a));
  return Json{{"direct_target_http", orNull(nodes.directTargetHttp)},
              {"rvv", probeEvidence(nodes.rvv)},
              {"trojan", probeEvidence(nodes.trojan)},
              {"alternatives", std::move(alternatives)},
              {"core_only_failures_by_node", nodes.coreOnlyFailuresByNode}};
}

// Unknown codes fall through to the general sentence, so a new platform reason still yields
// readable text.
std::string_view reasonConclusion(const std::string& reason) {
  if (reason == "no_node") return "请先选择一个可用节点，再重新检测。";
  if (reason == "node_config") return "当前节点缺少可检测的协议配置，请换一个节点再检测。";
  if (reason == "connection_changed") return "检测期间连接状态或节点已变更，请等待连接状态稳定后重新检测。";
  if (reason == "no_direct_adapter") return "TUN增强模式下找不到可供独立探测使用的直连网卡。请确认系统网络可用后重试。";
  if (reason == "install_path_unverified") return "无法核验供独立探测使用的加速程序安装路径。";
  if (reason == "core_unverified") return "无法核对供独立探测使用的加速程序文件。";
  if (reason == "probe_busy") return "已有独立探测正在运行，请稍后重新检测。";
  if (reason == "start_failed" || reason == "core_exited") return "独立探测进程未能启动或提前退出，请重新检测。";
  if (reason == "invalid_config") return "独立探测无法使用当前节点的协议配置。";
  if (reason == "port_unavailable" || reason == "mixed_unavailable") return "独立探测无法使用本机临时端口，请重新检测。";
  return "未能建立用于节点检测的独立探测，请重新检测。";
}

// Expects evidence that is already a JSON object, as baseEvidence builds it.
DiagResult withCause(DiagResult result, const char* cause) {
  result.evidence["cause"] = cause;
  return result;
}

}  // namespace

// Gives three steps, plus a fourth when W8 found other VPN software; without known security
// software the third uses a generic word.
std::vector<std::string> outboundSteps(const DiagCheckContext& context) {
  auto security = securitySoftware(context);
  if (security.empty()) security = "安全软件";
  std::vector<std::string> steps{
      "打开 Windows 安全中心 → 防火墙和网络保护 → 允许应用通过防火墙，确认已允许本应用的加速程序。",
      "在「高级设置 → 出站规则」检查是否有阻止本应用加速程序的规则。确认后解除该条阻止，并允许出站连接。",
      "打开" + security + "的防护记录，把确认来自本应用的加速程序加入信任区，再重新检测。"};
  if (const auto vpn = softwareNames(context, vpnSoftwareNames); !vpn.empty())
    steps.push_back("退出其他加速软件（" + vpn + "）后复检。");
  return steps;
}

// W4 is tested first, so its message wins when both are abnormal. A missing result reads as
// pending and does not block the check.
std::optional<DiagResult> nodesPrecondition(const DiagCheckContext& context) {
  if (statusOf(context, "W4") == S::abnormal) return finding(S::skipped, "加速程序文件或启动检查有异常，请处理后再检测节点。");
  if (statusOf(context, "W5") == S::abnormal) return finding(S::skipped, "电脑内部通信有异常，请处理后再检测节点。");
  return std::nullopt;
}

DiagResult judgeNodes(const WindowsNodeResult& nodes, const DiagCheckContext& context, const FixMaker& fixes) {
  // Here only the live connection counts, and only status 204 passes: a 200 is abnormal, and no
  // value means not connected yet.
  if (context.afterReconnect()) {
    const Json evidence{{"live_target_http", orNull(nodes.liveTargetHttp)}};
    if (!nodes.liveTargetHttp) return finding(S::skipped, "当前连接尚未就绪，请连接后重新检测。", evidence);
    if (*nodes.liveTargetHttp == 204) return finding(S::normal, "切换后的连接可以访问目标网站。", evidence);
    return finding(S::abnormal, "切换后的连接未通过网页连通性复检。", evidence, {"请在节点列表手动选择其他节点，再重新检测。"});
  }

  Json evidence = baseEvidence(nodes);
  // The probe evidence is kept beside the reason, but it no longer influences the verdict.
  if (nodes.reason) {
    evidence["probe_unavailable"] = *nodes.reason;
    return finding(S::skipped, std::string(reasonConclusion(*nodes.reason)), std::move(evidence));
  }

  std::vector<const NodeProbeRecord*> probes;
  // The pointers refer into nodes, so they hold only during this call.
  for (const auto* p : {&nodes.rvv, &nodes.trojan})
    if (*p) probes.push_back(&**p);
  const auto any = [&](auto pred) { return std::ranges::any_of(probes, [&](const auto* p) { return pred(*p); }); };
  // True for an empty probe list, which is why allRefused also tests that the list is not empty.
  const auto every = [&](auto pred) { return std::ranges::all_of(probes, [&](const auto* p) { return pred(*p); }); };

  if (any([](const auto& p) { return p.targetHttp == 204; }))
    return finding(S::normal, "当前节点可以访问目标网站。", std::move(evidence));

  // A working replacement rules out the computer, core and site verdicts below, so each of those
  // branches requires that none was found.
  const bool replacement = nodes.replacementNodeId.has_value();
  const auto& coreOnly = nodes.coreOnlyFailuresByNode;
  // One node alone cannot tell a blocked core from a bad node.
  if (!replacement && coreOnly.size() >= 2 && std::ranges::all_of(coreOnly, [](bool b) { return b; }))
    return withCause(finding(S::abnormal, "加速程序联网被防火墙或安全软件拦截。", std::move(evidence), outboundSteps(context)),
                     "core_outbound_blocked");

  const bool someTarget = any([](const auto& p) { return p.targetHttp.has_value(); });
  // An empty optional does not equal false, so an unanswered probe is no refusal. TCP false with
  // no handshake value counts as refused; both empty does not.
  const bool allRefused = !probes.empty() && every([](const auto& p) { return p.tcp == false || p.handshake == false; });
  if (!someTarget && !allRefused)
    return finding(S::skipped, "节点探测未取得足够的握手或网页响应，请重新检测。", std::move(evidence));

  const bool reference = any([](const auto& p) { return p.referenceHttp == 200; });
  const bool reached = any([](const auto& p) { return p.tcp == true || p.handshake == true; });
  const bool localErrors = every([](const auto& p) { return p.localSocketError; });
  // W1 abnormal is enough by itself. Otherwise the node must be unreached, with either local
  // socket errors in every probe or W2 abnormal and a direct status of exactly 0; a missing direct
  // status does not count.
  if (!replacement && !reference &&
      (statusOf(context, "W1") == S::abnormal ||
       (!reached && (localErrors || (statusOf(context, "W2") == S::abnormal && nodes.directTargetHttp == 0)))))
    return withCause(finding(S::abnormal, "本机网络问题。电脑无法稳定访问节点。", std::move(evidence),
                             {"重新连接 Wi-Fi 或检查网线，然后重新检测；也可以换一个网络再试。"}),
                     "local_network");

  // A missing direct status also differs from 204, so the site is blamed then too. A direct 204
  // clears the site and leaves the node.
  if (!replacement && reference && nodes.directTargetHttp != 204)
    return withCause(finding(S::abnormal, "目标站问题。当前节点能打开参考网站，但目标网站未正常响应。", std::move(evidence),
                             {"试着打开其他网站。如果只有目标网站打不开，请稍后再试。"}),
                     "target_site");

  // Only a suspicion, so it needs W1 to be normal, not merely unknown, and no probe that got
  // through by TCP or handshake.
  if (const auto security = securitySoftware(context);
      !security.empty() && !replacement && !reached && statusOf(context, "W1") == S::normal)
    return withCause(finding(S::abnormal, "加速程序联网可能被" + security + "拦截。", std::move(evidence), outboundSteps(context)),
                     "security_software_suspected");

  if (!replacement)
    return withCause(finding(S::abnormal, "节点问题。当前节点的连接或转发未通过检测。", std::move(evidence),
                             {"请到节点列表试试其他地区，或稍后重试。"}),
                     "node");
  auto out = withCause(finding(S::abnormal, "节点问题。当前节点无法访问目标网站，已找到同区或邻近地区的可用节点。",
                               std::move(evidence), {"点击一键换节点，再试着打开之前打不开的网站。"}),
                       "node");
  // The id is present here because the branch above returned when there was no replacement.
  out.fix = fixes.node(*nodes.replacementNodeId);
  return out;
}

}  // namespace zvk::troubleshoot::checks
