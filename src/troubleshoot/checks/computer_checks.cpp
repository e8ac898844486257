/*
 * Turns values that were measured elsewhere into diagnosis results; nothing here probes the
 * computer. The judge functions pick a status, a text for the user, steps and evidence: skipped
 * when the answer is unknown, normal when the check passed, abnormal when it did not. The first
 * matching test wins, so the order of the branches is part of each verdict. The backend result
 * also carries the clock offset in its evidence, which backendClockOffset reads back for
 * judgeClock. Repairs come from the FixMaker passed in.
 */
#include "troubleshoot/checks/computer_checks.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "troubleshoot/checks/judgement.h"

namespace zvk::troubleshoot::checks {

using S = DiagStatus;

DiagResult judgeInternet(const std::array<int, 2>& statuses) {
  const Json evidence{{"http_statuses", statuses}};
  // Only when both values are negative is the check skipped. One 204 is enough for normal, so {-1,
  // 204} passes, while {-1, 200} is abnormal: a network's login page can answer 200 where 204 is
  // expected.
  if (std::ranges::all_of(statuses, [](int s) { return s < 0; }))
    return finding(S::skipped, "当前连接下暂时无法单独检查电脑网络。", evidence);
  if (std::ranges::find(statuses, 204) != statuses.end()) return finding(S::normal, "电脑能访问常用网站。", evidence);
  return finding(S::abnormal, "电脑当前无法访问常用网站。", evidence,
                 {"确认网线已插好，或在任务栏右下角重新连接 Wi-Fi。",
                  "用浏览器打开常用网站。如果出现网络登录页，先完成登录，再重新检测。"});
}

// alternate and offsetSeconds are read only once available is true. An unknown offset is stored as
// null, which backendClockOffset later takes as no offset.
DiagResult judgeBackend(const api::ServiceDiagnosis& backend) {
  if (!backend.available)
    return finding(S::abnormal, "官方接口和备用接口暂时都连不上。", Json{{"reachable", false}},
                   {"确认电脑能正常打开常用网站，然后稍后再试。"});
  return finding(S::normal, backend.alternate ? "主接口暂时连不上，已切换到备用接口。" : "官方接口可以正常连接。",
                 Json{{"alternate", backend.alternate}, {"clock_offset_s", orNull(backend.offsetSeconds)}});
}

// Needs the result stored under "W2", so that check has to come first. The key must stay the same
// as in judgeBackend. No result, an unreachable backend (its evidence lacks the key) and a null
// offset all give nullopt, which judgeClock reports as skipped.
std::optional<std::int64_t> backendClockOffset(const DiagCheckContext& context) {
  const DiagResult* w2 = context.result("W2");
  if (!w2 || !w2->evidence.is_object()) return std::nullopt;
  const auto it = w2->evidence.find("clock_offset_s");
  if (it == w2->evidence.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

DiagResult judgeClock(std::optional<std::int64_t> offsetSeconds, const FixMaker& fixes) {
  if (!offsetSeconds) return finding(S::skipped, "暂未取得用于核对的时间。");
  const Json evidence{{"clock_offset_s", *offsetSeconds}};
  // Both limits are exclusive and work in either direction: 300 and -300 seconds are still normal,
  // 301 and -301 are not.
  if (*offsetSeconds > 300 || *offsetSeconds < -300) {
    auto out = finding(S::abnormal, "电脑时间相差超过 5 分钟，可能导致连接失败。", evidence,
                       {"打开「日期和时间」，开启「自动设置时间」，再点击「立即同步」。"});
    out.fix = fixes.time();
    return out;
  }
  return finding(S::normal, "电脑时间正常。", evidence);
}

std::vector<std::string> quarantineSteps() {
  return {"打开安全软件的「隔离区」或「防护记录」，查找本应用的加速程序。",
          "如果确认文件来自官方安装包，请恢复文件并将加速程序加入信任区，然后重新连接。",
          "如果无法恢复，点击「一键重新安装」打开官网下载页，下载 Windows 安装包并覆盖安装。"};
}

// Handles the states one by one and leaves "missing" and "changed" for the end. A word added to
// kKnown without a branch of its own would also land there and be reported as a quarantined file.
DiagResult judgeCoreFile(const WindowsCoreResult& core, const FixMaker& fixes) {
  static constexpr std::array<std::string_view, 7> kKnown{
      "ok", "missing", "changed", "cannot_start", "unavailable", "install_path_unverified", "version_busy"};
  // An unknown word from the runner is never shown or reported raw.
  const std::string state =
      std::ranges::find(kKnown, core.state) != kKnown.end() ? core.state : std::string("unavailable");
  const Json evidence{
      {"state", state}, {"size_bytes", orNull(core.size)}, {"expected_size_bytes", orNull(core.expectedSize)}};
  if (state == "ok") return finding(S::normal, "加速程序文件完好，可以启动。", evidence);
  if (state == "unavailable") return finding(S::skipped, "暂时无法核对加速程序文件或准备独立的版本检查。", evidence);
  if (state == "install_path_unverified")
    return finding(S::skipped, "加速程序文件校验通过，但无法核验管理员模式下运行版本检查所需的安装路径。", evidence);
  if (state == "version_busy") return finding(S::skipped, "已有加速程序版本检查正在运行，请稍后重新检测。", evidence);
  // The file itself is intact here, so the user gets steps but no reinstall fix, unlike the case
  // at the end.
  if (state == "cannot_start")
    return finding(S::abnormal, "加速程序文件完好，但 Windows 没让它启动。", evidence,
                   {"打开安全软件的「隔离区」或「防护记录」，查找本应用的加速程序。",
                    "确认来自本应用的安装包后恢复文件，并把本应用的加速程序加入信任名单。",
                    "如果正在加速，请先断开，再恢复文件。恢复失败时，请用正式 Windows 安装包覆盖安装。"});
  auto out = finding(S::abnormal, "加速程序文件可能被安全软件隔离。", evidence, quarantineSteps());
  out.fix = fixes.reinstall();
  return out;
}

// Zero is success, a negative value means the test gave no answer, and a positive one is the
// socket error itself, kept in the evidence.
DiagResult judgeLoopback(int socketError, const FixMaker& fixes) {
  if (socketError == 0) return finding(S::normal, "电脑内部通信正常。", Json{{"socket_error", 0}});
  if (socketError < 0) return finding(S::skipped, "暂时无法检查电脑内部通信。");
  auto out = finding(S::abnormal, "电脑内部通信失败，加速程序可能无法接收请求。", Json{{"socket_error", socketError}},
                     {"请先保存正在处理的文件。修复后重启电脑，再回来重新检测。",
                      "如果本应用是以管理员身份打开的，先退出，再从桌面正常打开后重试。"});
  out.fix = fixes.resetNetwork();
  return out;
}

DiagResult judgePorts(const WindowsPortsResult& ports, const FixMaker& fixes) {
  const Json evidence{{"port", orNull(ports.port)}, {"reserved", orNull(ports.reserved)}, {"occupied", orNull(ports.occupied)}};
  const char* conclusion = nullptr;
  // Both fields have three states, and comparing with true keeps an unset one from counting as a
  // problem. Occupied is tested first and wins when both are true.
  if (ports.occupied == true) conclusion = "加速程序需要的端口被其他程序占用了。";
  else if (ports.reserved == true) conclusion = "加速程序需要的端口已被 Windows 保留。";
  if (conclusion) {
    auto out = finding(S::abnormal, conclusion, evidence, {"点击一键换端口，或退出占用端口的软件后重新连接。"});
    out.fix = fixes.port();
    return out;
  }
  // One confirmed problem was enough above, but normal needs both answers: occupied = false with
  // reserved unset is skipped.
  if (!ports.occupied || !ports.reserved) return finding(S::skipped, "暂时无法核实所有端口是否可用。", evidence);
  return finding(S::normal, "所需的端口可以使用。", evidence);
}

DiagResult judgeSoftware(const std::vector<std::string>& keys) {
  std::vector<std::string> known;
  // Keys found in neither name table are dropped, so they reach neither the evidence nor the
  // steps.
  for (const auto& key : keys)
    if (softwareDisplayName(securityVendorNames, key) || softwareDisplayName(vpnSoftwareNames, key)) known.push_back(key);
  // unique removes only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
  // b, b and then a, b.
  std::ranges::sort(known);
  known.erase(std::ranges::unique(known).begin(), known.end());
  if (known.empty()) return finding(S::normal, "没有发现常见的冲突软件。", Json{{"software", Json::array()}});

  std::vector<std::string> steps;
  for (const auto& key : known) {
    // A key in both tables gets the security advice. The other branch may dereference its name
    // unchecked because the filter above kept only keys that one of the tables knows.
    if (const auto name = softwareDisplayName(securityVendorNames, key))
      steps.push_back("打开" + std::string(*name) + "的防护记录。如果有本应用的拦截记录，请确认后将加速程序加入信任名单。");
    else
      steps.push_back("在任务栏右下角找到" + std::string(*softwareDisplayName(vpnSoftwareNames, key)) + "，右键退出，然后再重新连接。");
  }
  auto out = finding(S::abnormal, "发现正在运行的软件可能影响连接。", Json{{"software", known}}, std::move(steps));
  // Advice, unless the run sees the connection fail or drop.
  out.primary = false;
  out.advisory = true;
  return out;
}

DiagResult judgeSystemProxy(const std::string& state, const FixMaker& fixes) {
  static constexpr std::array<std::string_view, 8> kKnown{"unknown", "off",     "ours",     "external",
                                                          "dead",    "invalid", "conflict", "missing"};
  // A word outside the list is replaced before it reaches the evidence, and then counts as
  // unreadable and is skipped.
  const std::string word = std::ranges::find(kKnown, state) != kKnown.end() ? state : std::string("unknown");
  const Json evidence{{"state", word}};
  const char* conclusion = nullptr;
  if (word == "conflict") conclusion = "Windows 正在使用其他软件的代理，浏览器可能无法通过本应用访问网站。";
  else if (word == "missing") conclusion = "Windows 还没使用本应用的代理，浏览器可能打不开网页。";
  else if (word == "dead" || word == "invalid") conclusion = "Windows 保存的代理现在无法使用，浏览器可能打不开网页。";
  // Only the four words handled above get the proxy fix. "external" is skipped with a hint, and
  // what remains, "off" and "ours", is normal.
  if (conclusion) {
    auto out = finding(S::abnormal, conclusion, evidence, {"可以一键修复，也可以在「网络和 Internet → 代理」关闭失效的代理。"});
    out.fix = fixes.proxy();
    return out;
  }
  if (word == "external") return finding(S::skipped, "Windows 使用了其他代理设置。若浏览器打不开网页，请在系统设置中核对。", evidence);
  if (word == "unknown") return finding(S::skipped, "暂时无法读取 Windows 代理设置。", evidence);
  return finding(S::normal, "Windows 代理设置正常。", evidence);
}

DiagResult tunOffResult() { return finding(S::skipped, "未开启TUN增强模式。"); }

DiagResult judgeTun(const std::optional<WindowsTunResult>& tun, const FixMaker& fixes) {
  if (!tun) return finding(S::skipped, "暂时无法检查TUN增强模式。");
  const Json evidence{{"driver", tun->driver}, {"conflicting_adapter", tun->conflict}, {"startup_failed", tun->failed}};
  if (tun->driver && !tun->conflict && !tun->failed) return finding(S::normal, "TUN增强模式所需组件正常。", evidence);
  // Stands when the driver is present and no adapter conflicts, so only the failed start is left.
  // A missing driver takes precedence over a conflict, and a conflict over this text.
  const char* conclusion = "Windows 未能启动TUN增强模式。";
  bool primary = true;
  bool advisory = false;
  if (!tun->driver) {
    conclusion = "TUN增强模式需要的组件丢失或损坏。";
  } else if (tun->conflict) {
    // Another adapter without a failed start is only advice.
    conclusion = "发现其他软件正在使用虚拟网卡，可能与TUN增强模式冲突。";
    // With the driver present and a conflict, failed = false gives advice only, while failed =
    // true makes the conflict a primary finding.
    primary = tun->failed;
    advisory = !tun->failed;
  }
  auto out = finding(S::abnormal, conclusion, evidence, {"退出其他加速软件后重试，或切回智能代理继续使用。"});
  out.primary = primary;
  out.advisory = advisory;
  out.fix = fixes.smartMode(false);
  return out;
}

}  // namespace zvk::troubleshoot::checks
