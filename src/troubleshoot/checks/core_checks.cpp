/*
 * Turns the platform's answers about the proxy core into findings with a conclusion, evidence,
 * steps and sometimes a fix. The judges probe nothing themselves; they combine the answer with
 * results of other checks read from the context. Faults already found elsewhere come first, and
 * silence from the core is put down to a filter only when W5 shows that loopback works. The
 * context also says whether this is a recheck or follows a reconnect, which decides if a network
 * reset or a restart is offered.
 */
#include "troubleshoot/checks/core_checks.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "troubleshoot/checks/judgement.h"
#include "troubleshoot/checks/software_names.h"

namespace zvk::troubleshoot::checks {

using S = DiagStatus;

namespace {

// These are the Winsock codes WSAEACCES, WSAETIMEDOUT and WSAECONNREFUSED. The first two point to
// a filter; a refusal is an answer from the port, so it speaks against one.
constexpr int kAccessDenied = 10013;
constexpr int kTimedOut = 10060;
constexpr int kRefused = 10061;

// The security software W8 found, or the generic word where a sentence needs a name.
std::string securityOrGeneric(const DiagCheckContext& context) {
  auto names = securitySoftware(context);
  return names.empty() ? std::string("安全软件") : names;
}

// Evidence is loosely typed JSON: a missing result, a non-object, an absent key and a non-boolean
// value all read as false instead of throwing.
bool evidenceTrue(const DiagResult* result, const char* key) {
  if (!result || !result->evidence.is_object()) return false;
  const auto it = result->evidence.find(key);
  return it != result->evidence.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// A cleaned leftover process outranks the sharing violation recorded with it. On a first run it
// gives the reconnect message; on a recheck neither branch applies and the ports are judged.
std::optional<DiagResult> corePortsPrecondition(const DiagCheckContext& context) {
  const DiagResult* w15 = context.result("W15");
  const bool autoCleaned = evidenceTrue(w15, "auto_cleaned");
  if (autoCleaned && !context.isRecheck()) return finding(S::skipped, "上次通信失败时发现的残留进程已清理，重连后可再检查。");
  // W15 must still be abnormal, so a resolved violation does not hold W6 back. The is_object test
  // has to precede value(), which throws on other JSON types.
  if (!autoCleaned && w15 && w15->status == S::abnormal && w15->evidence.is_object() &&
      w15->evidence.value("startup_issue", Json()) == "sharingViolation")
    return finding(S::skipped, "请先处理加速程序文件被占用的问题。");
  return std::nullopt;
}

DiagResult judgeCorePorts(const WindowsCorePortsResult& ports, const DiagCheckContext& context, const FixMaker& fixes) {
  static constexpr std::array<std::string_view, 7> kKnown{"none",          "readiness_timeout",   "local_port_failed",
                                                          "native_timeout", "control_api_pending", "process_died",
                                                          "process_create_failed"};
  // An unlisted word becomes "none", so it neither reaches the evidence nor counts as a failed
  // start.
  const std::string startup =
      std::ranges::find(kKnown, ports.startup) != kKnown.end() ? ports.startup : std::string("none");
  const Json evidence{{"control_error", orNull(ports.control)}, {"mixed_error", orNull(ports.mixed)}, {"startup", startup}};

  // This comes before the success test, so even two zero errors are skipped while W4 or W7 is
  // abnormal.
  if (statusOf(context, "W7") == S::abnormal || statusOf(context, "W4") == S::abnormal)
    return finding(S::skipped, "请先处理已发现的加速程序或端口问题。", evidence);
  if (ports.control == 0 && ports.mixed == 0) return finding(S::normal, "本应用可以和加速程序通信。", evidence);

  std::vector<int> errors;
  // An empty optional is no error, only a missing answer. With control 0, mixed empty and startup
  // "none" the list stays empty and the result is a skip.
  for (const auto& e : {ports.control, ports.mixed})
    if (e && *e != 0) errors.push_back(*e);
  if (errors.empty() && startup == "none")
    return finding(S::skipped, "现在没有可检查的加速连接。请先尝试连接一次。", evidence);

  // With W5 normal, errors {10060, 0} count as blocked. An empty control and a mixed 10061 under
  // "readiness_timeout" do not, because the refusal cancels that route.
  const auto has = [&](int code) { return std::ranges::find(errors, code) != errors.end(); };
  // Loopback works, yet the core's ports time out or refuse in a way only a
  // filter explains.
  const bool blocked = statusOf(context, "W5") == S::normal &&
                       (has(kAccessDenied) || has(kTimedOut) || startup == "local_port_failed" ||
                        (startup == "readiness_timeout" && !has(kRefused)));
  const std::string security = securityOrGeneric(context);
  std::string conclusion = blocked          ? "加速程序的通信可能被" + security + "拦住了。"
                           : has(kRefused) ? "加速程序没有接收本应用的连接。"
                                           : "加速程序没有及时准备好。";
  std::vector<std::string> steps;
  // When not blocked, this step appears only if W8 found security software, so the text then holds
  // real names and never the generic word.
  if (blocked || !securitySoftware(context).empty())
    steps.push_back("打开" + security + "的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。");
  steps.push_back(blocked ? "退出其他加速软件，处理完拦截后点击下方按钮复检。"
                          : "退出其他加速软件，返回本应用重新连接。如果仍失败，请重启电脑后再试。");
  auto out = finding(S::abnormal, std::move(conclusion), evidence, std::move(steps));
  // The user first follows the steps and rechecks; the reset is the last resort.
  if (blocked && !context.isRecheck()) out.guidanceRecheck = true;
  if (blocked && context.isRecheck()) out.fix = fixes.resetNetwork("网络重置（需要管理员确认，完成后需重启）");
  return out;
}

DiagResult judgeController(const WindowsControllerResult& controller, const DiagCheckContext& context,
                           const FixMaker& fixes) {
  const Json evidence{{"response", controlStateName(controller.state)}, {"http_status", orNull(controller.httpStatus)}};
  switch (controller.state) {
    case WindowsControlState::unavailable: return finding(S::skipped, "暂未连到可检查的加速程序控制接口。", evidence);
    case WindowsControlState::ok: return finding(S::normal, "加速程序控制接口响应正常。", evidence);
    case WindowsControlState::noResponse: {
      // As in judgeCorePorts, silence suggests a filter only if loopback itself works; otherwise
      // no program is blamed.
      if (statusOf(context, "W5") == S::normal) {
        const std::string security = securityOrGeneric(context);
        return finding(S::abnormal, "加速程序的通信可能被" + security + "拦住了。", evidence,
                       {"打开" + security + "的防护记录，确认拦截的是本应用后，把加速程序加入信任名单。",
                        "退出其他加速软件后重新连接。"});
      }
      return finding(S::abnormal, "加速程序没有及时回应控制请求。", evidence, {"退出其他加速软件后重新连接。"});
    }
    // The only state that leaves the switch; the others return above, so the restart fix below
    // belongs to a wrong answer alone. The HTTP status is evidence and does not affect the
    // verdict.
    case WindowsControlState::badResponse: break;
  }
  auto out = finding(S::abnormal, "加速程序异常，控制接口返回了错误。", evidence,
                     {"一键重启加速。如果仍出现此问题，请在本应用反馈中说明排障结果。"});
  out.fix = fixes.restart();
  return out;
}

DiagResult judgeSelector(const WindowsSelectorResult& selector, const DiagCheckContext& context, const FixMaker& fixes) {
  const bool failed = selector.state == WindowsSelectorState::rejected || selector.state == WindowsSelectorState::mismatch;
  Json evidence{{"selector", selectorStateName(selector.state)},
                {"live_matches", orNull(selector.liveMatches)},
                {"isolated_matches", orNull(selector.isolatedMatches)}};
  // A restart did not help: the fault is the program's, not the connection's.
  if (failed && context.afterReconnect()) {
    // Set only on this path; on the others the key is absent rather than false.
    evidence["program_problem"] = true;
    return finding(S::abnormal, "重启后，加速程序仍无法选中当前节点。", evidence, {"请在本应用反馈中说明排障结果。"});
  }
  if (failed) {
    auto out = finding(S::abnormal, "加速程序未能确认已切到当前节点。", evidence,
                       {"一键重启加速，再检查当前节点。", "如果仍失败，请在本应用反馈中说明排障结果。"});
    out.fix = fixes.restart();
    return out;
  }
  if (selector.state == WindowsSelectorState::ok) return finding(S::normal, "加速程序选中了当前节点。", evidence);
  return finding(S::skipped, "暂时无法核对当前节点的切换结果。", evidence);
}

DiagResult notConnectedResult() { return finding(S::skipped, "连接加速后才能检查外网访问。"); }

DiagResult connectionEndedResult() { return finding(S::skipped, "检测期间连接已结束，请连接后再试。"); }

DiagResult judgeExternal(const WindowsExternalResult& external) {
  const Json evidence{{"latency_ms", orNull(external.latencyMs)}, {"exit_ip_received", external.exitIp}};
  // Both halves are required. A latency of 0 counts as an answer since only its presence is
  // tested, and this return keeps an empty latency from being dereferenced below.
  if (!external.latencyMs || !external.exitIp)
    return finding(S::abnormal, "已经连接，但部分外网检测没有收到回应。", evidence,
                   {"先试着打开一个外网网页。若仍打不开，请重新连接或换一个节点。"});
  return finding(S::normal, "外网可以访问（约 " + std::to_string(*external.latencyMs) + " 毫秒）。", evidence);
}

}  // namespace zvk::troubleshoot::checks
