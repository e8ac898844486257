#include "proxy/reports/connection_diagnostics.h"

#include <algorithm>
#include <filesystem>

#include <boost/asio/ip/tcp.hpp>

#include "api/identity/build_identity.h"
#include "api/identity/client_identity.h"
#include "appdata/app_data.h"
#include "appdata/run_directory.h"
#include "appdata/toasts.h"
#include "core/async/clock.h"
#include "core/async/with_timeout.h"
#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "diag/net_diagnostic_log.h"
#include "diag/sentry_privacy_scrubber.h"
#include "proxy/core_logs/core_log_files.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/session_ports.h"
#include "proxy/windows_client_log.h"

namespace zvk::proxy {

namespace {

constexpr std::int64_t kFullReportEveryMs = 300'000;

struct LastReport {
  std::optional<std::int64_t> atMs;
  std::string owner;
};

struct Statics {
  DiagnosticLogSources sources;
  std::string selfHealSessionId;
  LastReport startup;
  LastReport connection;
};
Statics& state() {
  static Statics s;
  return s;
}

std::string runFile(const std::string& name) { return appdata::windowsRunDirectory() + "/" + name; }

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte offset of the character at `index`.
std::size_t offsetOf(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == index) return i;
  }
  return text.size();
}

std::string headOf(const std::string& text, std::size_t limit) { return text.substr(0, offsetOf(text, limit)); }
std::string tailOf(const std::string& text, std::size_t limit) {
  const auto n = characters(text);
  return n <= limit ? text : text.substr(offsetOf(text, n - limit));
}

std::string cutHead(const std::string& text) {
  return characters(text) > ConnectionDiagnostics::kLogLimit ? headOf(text, ConnectionDiagnostics::kLogLimit) + "...(truncated)" : text;
}
std::string cutTail(const std::string& text) {
  const auto n = characters(text);
  if (n <= ConnectionDiagnostics::kLogLimit) return text;
  return "...(truncated, total " + std::to_string(n) + ")\n" + tailOf(text, ConnectionDiagnostics::kLogLimit);
}

Json settingOr(std::string_view key, Json fallback) {
  try {
    auto value = core::Settings::getNode(key);
    return value.is_null() ? fallback : value;
  } catch (const std::exception&) {
    return fallback;
  }
}
Json systemOr(std::string_view key, Json fallback) {
  try {
    auto value = core::Settings::getSystem(key);
    return value.is_null() ? fallback : value;
  } catch (const std::exception&) {
    return fallback;
  }
}

Json selectedNode() {
  const Json& node = appdata::AppData::selectedNode();
  return node.is_object() ? node : Json::object();
}

std::string nodeText(const Json& node, const char* key) {
  const auto& value = core::field::member(node, key);
  return value.is_null() ? std::string() : asString(value);
}

std::int64_t userInt(const char* key) {
  try {
    return core::Tools::getIntValue(appdata::AppData::localData, {"user", key});
  } catch (const std::exception&) {
    return 0;
  }
}

int proxyMode() {
  const auto& mode = core::field::member(appdata::AppData::localData, "selectedProxyMode");
  return mode.is_number_integer() ? mode.get<int>() : 1;
}

std::string modeName(int mode) {
  switch (mode) {
    case 1: return "smart";
    case 2: return "global";
    case 3: return "direct";
    case 4: return "tun";
  }
  return "unknown(" + std::to_string(mode) + ")";
}

Task<std::string> defaultNetDiagLog() {
  auto text = diag::NetDiagnosticLog::readAll();
  co_return text.empty() ? std::string("（暂无诊断日志）") : text;
}

DiagnosticLogSources& sources() {
  auto& s = state().sources;
  if (!s.proxySoxLog) s.proxySoxLog = [] { return CoreLogFiles::readProxySoxLogFile(); };
  if (!s.lastErrorLog) s.lastErrorLog = [] { return CoreLogFiles::readWindowsLastErrorLog(); };
  if (!s.netDiagLog) s.netDiagLog = defaultNetDiagLog;
  return s;
}

std::string scrub(const std::string& text) { return DiagnosticScrub::scrubAutomaticDiagnostic(text); }

}  // namespace

void ConnectionDiagnostics::installLogSources(DiagnosticLogSources sources) { state().sources = std::move(sources); }
void ConnectionDiagnostics::setSelfHealSessionId(std::string id) { state().selfHealSessionId = std::move(id); }

Task<std::optional<std::string>> ConnectionDiagnostics::readTextAllowMalformed(const std::string& path) {
  if (!core::fs::FileSystem::system().exists(path)) co_return std::nullopt;
  co_return co_await CoreLogFiles::readTextFileAllowMalformed(path);
}

Json ConnectionDiagnostics::diagnosticCorrelation() {
  const auto& session = state().selfHealSessionId;
  Json fields = {{"diagnostic_schema", "2"}, {"silent", Machine::current() == State::backgroundReload || !session.empty()}};
  if (!ProxyService::currentAttemptId().empty()) fields["connection_attempt_id"] = ProxyService::currentAttemptId();
  if (!session.empty()) fields["self_heal_session_id"] = session;
  return fields;
}

Task<Json> ConnectionDiagnostics::collectBaseDiagnostics(bool includePsoxConfig, bool includePsoxLog) {
  Json base = diagnosticCorrelation();
  const auto& startup = ProtocolReports::windowsStartupDiagnostics();
  const auto buildId = startup.find("build_id");
  base["windows_build_id"] = buildId != startup.end() && buildId->is_string() ? *buildId : Json("unknown");
  base["windows_recovery_schema"] = "3";
  base["platform"] = "windows";
  base["app_version"] = appdata::AppData::appVersion;
  base["connection_state"] = proxyConnectionStateText(Machine::current());
  base["vpn_is_open"] = Machine::current() == State::connected;
  try {
    const auto connectivity = co_await api::WindowsClientInfo::checkPrimaryConnectivity();
    base["network_type"] = std::string(api::connectivityName(connectivity));
  } catch (const std::exception&) {
  }
  const int mode = proxyMode();
  base["proxy_mode"] = mode;
  base["proxy_mode_name"] = modeName(mode);
  const auto node = selectedNode();
  base["node_id"] = nodeText(node, "node_id");
  base["node_name"] = nodeText(node, "name");
  base["server_ip"] = nodeText(node, "server_ip");
  base["ssl_sni"] = nodeText(node, "ssl_sni");
  base["server_port"] = core::field::integer(node, "server_port");
  base["settings"] = {{"nodeEnableTun", ProxyService::isTunModeEnabledBySettings()},
                      {"nodeEnableMux", settingOr("nodeEnableMux", false) == true},
                      {"nodeEnableTfo", settingOr("nodeEnableTfo", true) != false},
                      {"nodeAllowLanConnect", settingOr("nodeAllowLanConnect", true)},
                      {"nodeLogEnabled", settingOr("nodeLogEnabled", true)},
                      {"nodeLogLevel", settingOr("nodeLogLevel", "warn")},
                      {"nodeCustomRulesEnabled", settingOr("nodeCustomRulesEnabled", true) != false},
                      {"nodeAutoConnectOnOpen", settingOr("nodeAutoConnectOnOpen", true) != false},
                      {"nodeCustomDns", settingOr("nodeCustomDns", "")},
                      {"nodeCustomMixedPort", settingOr("nodeCustomMixedPort", nullptr)}};
  base["system_settings"] = {{"developerOptions", systemOr("developerOptions", true)}, {"forcedApiUrl", systemOr("forcedApiUrl", "")}};
  base["user_info"] = {{"has_user", userInt("user_id") > 0},
                       {"vip_time_seconds", userInt("vip_time_seconds")},
                       {"flow_cycle_used", userInt("flow_cycle_used")},
                       {"flow_cycle_total", userInt("flow_cycle_total")}};
  const auto config = ProxyService::runningConfig();
  base["mixed_port"] = SessionPorts::getActiveMixedPort(config ? *config : Json());
  base["consecutive_fail_count"] = ProxyService::consecutiveFailures();
  if (includePsoxConfig && config) {
    try {
      base["psox_config"] = cutHead(DiagnosticScrub::sanitizeConfig(*config).dump());
    } catch (const std::exception&) {
      base["psox_config"] = "[serialize error]";
    }
  }
  if (includePsoxLog) {
    auto& from = sources();
    const auto psoxLog = co_await from.proxySoxLog();
    if (psoxLog && !psoxLog->empty()) base["psox_log"] = cutTail(*psoxLog);
    const auto lastError = co_await from.lastErrorLog();
    const bool missing = !lastError || lastError->empty();
    if (!missing) base["sox_last_error_log"] = cutHead(*lastError);
    base["sox_last_error_log_missing"] = missing;
    const auto netDiag = co_await from.netDiagLog();
    if (!netDiag.empty() && !netDiag.starts_with("（")) base["net_diag_log"] = cutTail(netDiag);
  }
  co_return base;
}

std::string ConnectionDiagnostics::startupFailureHint(const std::optional<StartVpnResult>& result) {
  const auto category = result ? result->failureCategory() : std::string();
  if (category == "core_missing") return "找不到加速程序。请打开排障页恢复文件。";
  if (category == "port_conflict") return "加速程序需要的端口被占用了。请打开排障页换一个端口。";
  if (category == "uac_cancelled" || category == "user_cancelled")
    return "已取消管理员确认。使用TUN增强模式时，请在 Windows 询问时选择「是」。";
  if (category == "tun_adapter_conflict" || category == "tun_cleanup_failed") return "TUN增强模式暂时无法使用。请退出其他加速软件后重试。";
  if (category == "native_timeout" || category == "process_died" || category == "process_create_failed")
    return "加速程序没有启动完成。请打开排障页检查。";
  return "连接失败，可以检查电脑和连接设置。";
}

void ConnectionDiagnostics::reportToBackend(const std::string& reason, Json tags, Json context, const std::string& type) {
  try {
    if (ProtocolReports::isClientVersionTooOld()) return;
    if (const auto& identity = api::BuildIdentity::current(); identity && identity->commit) context["build_commit"] = *identity->commit;
    ProtocolReports::trimPayloadIfNeeded(context);
    ProtocolReports::enqueue({{"type", type}, {"reason", reason}, {"tags", std::move(tags)}, {"context", std::move(context)}},
                             reason != "pending_slow");
  } catch (const std::exception&) {
  }
}

Task<void> ConnectionDiagnostics::reportNativeStartupError(Json node, int mode) {
  auto& s = state();
  try {
    const auto result = ProxyService::lastStartResult();
    const auto owner = WindowsClientLog::windowsTelemetryOwner();
    const auto correlation = diagnosticCorrelation();
    const auto attemptId = ProxyService::currentAttemptId();
    std::string appDirectory;
    {
      std::error_code ec;
      const auto program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
      if (!ec) appDirectory = program.substr(0, program.find_last_of("/\\") + 1);
    }
    const auto path = runFile("sox_last_error.log");
    auto fileText = co_await readTextAllowMalformed(path);
    std::string errorText = fileText ? *fileText : std::string();
    if (errorText.empty() && result) errorText = result->detail;
    if (errorText.empty()) {
      serviceLog().log("启动失败但未找到错误日志: " + path);
      co_return;
    }
    const auto& clock = core::Clock::current();
    const bool full = !(owner == s.startup.owner && s.startup.atMs && clock.monotonicMs() - *s.startup.atMs < kFullReportEveryMs);
    std::string timing;
    if (full) {
      try {
        auto text = co_await readTextAllowMalformed(runFile("startup_timing.log"));
        if (text) timing = *text;
      } catch (const std::exception&) {
        timing.clear();
      }
    }
    const bool cancelled = result && result->userCancelled();
    if (ProxyService::currentAttemptId() == attemptId && WindowsClientLog::windowsTelemetryOwner() == owner) {
      const auto hint = startupFailureHint(result);
      if (cancelled)
        appdata::Toasts::show(hint);
      else
        seams().showClientDiagnosticsFailure(hint, attemptId);
    }
    if (WindowsClientLog::windowsTelemetryOwner() != owner || ProxyService::currentAttemptId() != attemptId) co_return;
    if (full && !cancelled) s.startup = {clock.monotonicMs(), owner};
    Json tags = {{"platform", "windows"},
                 {"proxy_mode", std::to_string(mode)},
                 {"node_id", nodeText(node, "node_id")},
                 {"server_ip", nodeText(node, "server_ip")}};
    Json context = correlation;
    context["startup_failure_category"] = result ? result->failureCategory() : std::string("unknown");
    if (full) {
      context["error_log"] = scrub(errorText);
      context["app_path"] = diag::SentryPrivacyScrubber::scrubText(appDirectory);
    }
    if (!timing.empty()) context["startup_timing"] = scrub(timing);
    if (result) {
      for (const auto& [key, value] : result->toTagMap()) tags[key] = value;
      if (full) {
        if (!result->stderrTail.empty()) context["start_stderr_tail"] = scrub(result->stderrTail);
        if (!result->detail.empty() && result->detail != errorText) context["start_detail"] = scrub(result->detail);
      }
    }
    if (cancelled) {
      Json cancelledContext = correlation;
      cancelledContext["startup_failure_category"] = "user_cancelled";
      reportToBackend("uac_cancelled", std::move(tags), std::move(cancelledContext), "connection_cancelled");
      co_return;
    }
    tags["consecutive_fails"] = std::to_string(ProxyService::consecutiveFailures());
    if (WindowsClientLog::windowsTelemetryOwner() == owner) reportToBackend("native_startup_error", std::move(tags), std::move(context));
  } catch (const std::exception& error) {
    serviceLog().log(std::string("启动诊断上报异常: ") + error.what());
  }
}

Task<void> ConnectionDiagnostics::reportConnectionDiagnostics(std::string nativeError, std::string reason, std::int64_t elapsedMs) {
  auto& s = state();
  try {
    const auto correlation = diagnosticCorrelation();
    const auto attemptId = ProxyService::currentAttemptId();
    const auto result = ProxyService::lastStartResult();
    const auto owner = WindowsClientLog::windowsTelemetryOwner();
    const auto now = core::Clock::current().monotonicMs();
    const bool full = owner != s.connection.owner || !s.connection.atMs || now - *s.connection.atMs >= kFullReportEveryMs ||
                      (ProxyService::consecutiveFailures() == 1 && elapsedMs >= 0);
    if (full) s.connection = {now, owner};
    auto base = co_await collectBaseDiagnostics(full, full);
    if (WindowsClientLog::windowsTelemetryOwner() != owner || ProxyService::currentAttemptId() != attemptId) co_return;
    for (const char* key : {"psox_config", "psox_log", "sox_last_error_log", "net_diag_log"}) {
      const auto it = base.find(key);
      if (it != base.end() && it->is_string()) *it = scrub(it->get<std::string>());
    }
    for (const auto& [key, value] : correlation.items()) base[key] = value;
    base["windows_startup"] = ProtocolReports::windowsStartupDiagnostics();
    if (result) base["startup_failure_category"] = result->failureCategory();
    if (reason == "readiness_timeout" || ProxyService::failureDetail() == "proxy_port_timeout") {
      if (!base.contains("startup_failure_category") || base["startup_failure_category"] == "ok")
        base["startup_failure_category"] = "readiness_timeout";
      if (!ProxyService::portReadinessText().empty()) base["readiness"] = ProxyService::portReadinessText();
    }
    base["diag_force_log"] = ProxyService::forcedTrace();
    if (elapsedMs >= 0) base["elapsed_ms"] = elapsedMs;
    if (full && !nativeError.empty()) base["native_error"] = cutHead(scrub(nativeError));
    base["preceded_by_pending_slow"] = ProxyService::precededBySlowReport();
    const int mode = proxyMode();
    const auto nodeId = nodeText(selectedNode(), "node_id");
    Json tags = {{"platform", base.value("platform", "windows")},
                 {"failure_reason", reason},
                 {"proxy_mode", std::to_string(mode)},
                 {"node_id", nodeId},
                 {"consecutive_fails", std::to_string(ProxyService::consecutiveFailures())}};
    if (const auto ip = nodeText(selectedNode(), "server_ip"); !ip.empty()) tags["server_ip"] = ip;
    if (reason == "native_false") {
      const bool vipExpired = userInt("vip_time_seconds") < 1;
      const auto total = userInt("flow_cycle_total");
      const bool exhausted = total >= 1 && total < userInt("flow_cycle_used");
      if (vipExpired || exhausted) {
        serviceLog().log("连接诊断跳过上报 (正常原因): reason=" + reason + ", vipExpired=" + (vipExpired ? "true" : "false") +
                         ", trafficExhausted=" + (exhausted ? "true" : "false"));
        co_return;
      }
    }
    serviceLog().log("连接诊断上报: reason=" + reason + ", consecutiveFails=" + std::to_string(ProxyService::consecutiveFailures()) +
                     ", hasConfig=" + (base.contains("psox_config") ? "true" : "false") +
                     ", hasLog=" + (base.contains("psox_log") ? "true" : "false") +
                     ", precededByPendingSlow=" + (ProxyService::precededBySlowReport() ? "true" : "false"));
    if (WindowsClientLog::windowsTelemetryOwner() == owner) reportToBackend(reason, std::move(tags), std::move(base));
  } catch (const std::exception& error) {
    serviceLog().log(std::string("连接诊断上报异常: ") + error.what());
  }
}

namespace {

Task<bool> connectTo(std::shared_ptr<asio::ip::tcp::socket> socket, asio::ip::tcp::endpoint target) {
  auto [error] = co_await socket->async_connect(target, useTask);
  co_return !error;
}

// The TCP connect the slow-start report makes to the core's controller.
Task<bool> acceptsWithin(int port, std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = std::make_shared<asio::ip::tcp::socket>(executor);
  const asio::ip::tcp::endpoint target(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto connecting = connectTo(socket, target);
  const auto accepted = co_await core::withTimeout(std::move(connecting), limit);
  boost::system::error_code ignored;
  socket->close(ignored);
  co_return accepted.value_or(false);
}

}  // namespace

Task<void> ConnectionDiagnostics::reportPendingSlowStart(std::string attemptId, int thresholdSeconds, bool mayNeedAuth) {
  try {
    const auto correlation = diagnosticCorrelation();
    if (correlation.value("connection_attempt_id", std::string()) != attemptId) co_return;
    auto full = co_await collectBaseDiagnostics(false, false);
    Json context = correlation;
    for (const char* key : {"platform", "app_version", "connection_state", "vpn_is_open", "node_name", "server_port",
                            "ssl_sni", "proxy_mode", "proxy_mode_name", "consecutive_fail_count", "network_type",
                            "mixed_port", "node_id"}) {
      if (full.contains(key)) context[key] = full[key];
    }
    context["diag_force_log"] = ProxyService::forcedTrace();
    context["elapsed_ms"] = static_cast<std::int64_t>(thresholdSeconds) * 1000;
    context["note"] = "连接超过" + std::to_string(thresholdSeconds) + "秒未返回，仍在等待中" + (mayNeedAuth ? "（含系统授权等待）" : "");
    const auto& settings = full["settings"];
    context["settings"] = {{"nodeEnableTun", settings["nodeEnableTun"]}, {"nodeEnableMux", settings["nodeEnableMux"]},
                           {"nodeEnableTfo", settings["nodeEnableTfo"]}, {"nodeAutoConnectOnOpen", settings["nodeAutoConnectOnOpen"]},
                           {"nodeCustomRulesEnabled", settings["nodeCustomRulesEnabled"]}};
    context["user_info"] = {{"has_user", full["user_info"]["has_user"]}, {"vip_time_seconds", full["user_info"]["vip_time_seconds"]}};
    context["slow_threshold_sec"] = thresholdSeconds;
    context["may_need_auth"] = mayNeedAuth;
    const auto ip = nodeText(selectedNode(), "server_ip");
    if (!ip.empty()) context["server_ip"] = ip;
    // The answer a start already got: asking again could wait on the runner for good.
    if (const auto admin = ProxyService::processAdminAnswer()) context["is_process_admin"] = *admin;
    if (const int port = SessionPorts::controllerPort(); port > 0) {
      const bool reachable = co_await acceptsWithin(port, std::chrono::milliseconds(300));
      context["psox_api_reachable"] = reachable;
      context["startup_stage"] = reachable ? "control_port_open_native_pending" : "control_port_unreachable";
    } else {
      context["startup_stage"] = "control_port_unreachable";
    }
    const auto dir = appdata::windowsRunDirectory();
    if (std::any_of(dir.begin(), dir.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
      context["app_dir_has_non_ascii"] = true;
      context["app_dir_preview"] = characters(dir) > 80 ? headOf(dir, 80) + "..." : dir;
    } else {
      context["app_dir_has_non_ascii"] = false;
    }
    std::error_code ec;
    const auto log = core::fs::pathOf(runFile("sox_stderr.log"));
    const bool exists = std::filesystem::exists(log, ec);
    context["log_file_exists"] = exists;
    if (exists) {
      const auto age = std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(log, ec);
      if (!ec) context["log_file_mtime_ago_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
    }
    if (ProxyService::currentAttemptId() != attemptId || !ProxyService::noteSlowReportQueued()) co_return;
    Json tags = {{"platform", "windows"},
                 {"failure_reason", "pending_slow"},
                 {"proxy_mode", std::to_string(proxyMode())},
                 {"node_id", nodeText(selectedNode(), "node_id")},
                 {"consecutive_fails", std::to_string(ProxyService::consecutiveFailures())}};
    if (!ip.empty()) tags["server_ip"] = ip;
    reportToBackend("pending_slow", std::move(tags), std::move(context));
  } catch (const std::exception& error) {
    serviceLog().log(std::string("慢连接上报异常: ") + error.what());
  }
}

std::string ConnectionDiagnostics::lastNLines(const std::string& text) {
  if (text.empty()) return "";
  auto lines = core::text::split(text, '\n');
  while (lines.size() > 1 && core::text::trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() > 10) lines.erase(lines.begin(), lines.end() - 10);
  return core::text::join(lines, "\n");
}

Task<std::optional<std::string>> ConnectionDiagnostics::collectNativeErrorContext() {
  try {
    std::string out;
    const auto lastError = co_await sources().lastErrorLog();
    if (lastError && !lastError->empty()) out += "[sox_last_error.log] " + *lastError + "\n";
    try {
      const auto stderrText = co_await readTextAllowMalformed(runFile("sox_stderr.log"));
      if (stderrText && !stderrText->empty()) {
        out += "[sox_stderr.log tail10]\n" + lastNLines(*stderrText) + "\n";
        static const core::Regex words("(error|failed|panic|fatal|started|done|closed)", core::RegexOptions{.caseless = true});
        const auto at = stderrText->rfind("verifying data flow");
        if (at != std::string::npos) {
          const auto tail = stderrText->substr(at);
          const auto after = characters(tail) > 20 ? tail.substr(offsetOf(tail, 20)) : std::string();
          if (!words.search(after))
            out += "[auto-diag:TFO_DATA_FLOW_TIMEOUT] TFO TCP 握手成功，但数据流验证阶段无后续输出，进程超时退出。属 TFO 兼容性问题（部分网络运营商/NAT 设备截断 TFO 数据包），psox 会自动降级为普通 TCP 重试，非配置错误。\n";
        }
      }
    } catch (const std::exception&) {
    }
    const auto psoxLog = co_await sources().proxySoxLog();
    if (psoxLog && !psoxLog->empty()) out += "[psox_output.log] " + *psoxLog + "\n";
    if (out.empty()) co_return std::nullopt;
    co_return tailOf(out, kLogLimit);
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_collectNativeErrorContext error: ") + error.what());
    co_return std::nullopt;
  }
}

void ConnectionDiagnostics::resetForTests() {
  auto sources = state().sources;
  state() = Statics{};
  state().sources = std::move(sources);
}

}  // namespace zvk::proxy
