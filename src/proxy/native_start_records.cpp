/*
 * Turns the runner's loosely typed JSON into plain values and typed results, and start and reload
 * requests into JSON. A start reply goes through StartVpnResult::fromNative, and the category, the
 * tags, the log text and the diagnostic failure are then derived from the fields it filled. asInt
 * and asString underlie this reading: they replace a missing or odd value with a default instead
 * of throwing. The TUN checks search the core's error text once its colour codes are gone.
 */
#include "proxy/native_start_records.h"

#include <cmath>
#include <limits>

#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::proxy {

namespace text = core::text;

// Accepts numbers and numeric text: 3.9 gives 3, "12" gives 12, and "abc", true and null give 0.
std::int64_t asInt(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative when read as signed, so it is
    // held at the maximum.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // NaN fails both range comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(d)) return 0;
    // Saturate: a cast of a double beyond the range is undefined.
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return text::parseInt(value.get<std::string>()).value_or(0);
  return 0;
}

std::string asString(const Json& value) {
  // Without this, null would be dumped as the word "null" and no longer count as empty.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string stripAnsi(std::string_view input) {
  if (input.empty()) return {};
  // Matches colour and cursor codes, such as the ESC[31m before a red word. Being static, the
  // pattern is built once.
  static const core::Regex ansi("\\x1B\\[[0-9;]*[A-Za-z]");
  return ansi.replaceAll(input, "");
}

bool isTunAdapterConflict(std::string_view input) {
  const auto clean = stripAnsi(input);
  // Both parts are needed: "TUN: already exists" is a conflict, while "file already exists"
  // without "tun" is not.
  if (clean.empty() || text::toLower(clean).find("tun") == std::string::npos) return false;
  static const core::Regex conflict("already exists|文件已存在|对象已存在", {.caseless = true});
  return conflict.search(clean);
}

bool isWindowsTunUnavailable(const Json& reply) {
  if (!reply.is_object()) return false;
  const auto field = [&](const char* key) { return reply.contains(key) ? asString(reply[key]) : std::string(); };
  const auto reason = field("reason");
  // The user declined the elevation prompt, which says nothing about the computer, so there must
  // be no fallback.
  if (reason == "uac_cancelled") return false;
  if (reason == "unsafe_core_path" && text::toLower(field("unsafe_detail")).rfind("wintun", 0) == 0) return true;
  // The line break between the two fields keeps a mark from forming across their border.
  const auto lower = text::toLower(stripAnsi(field("core_error") + "\n" + field("stderr_tail")));
  for (const char* mark : {"inbound/tun", "tun-in", "wintun"})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

std::optional<StartDiagnosticFailure> StartVpnResult::diagnosticFailure() const {
  const int code = diag::windowsStartupErrorCode(reason, errorCode, unsafeDetail, diagFileError);
  // A successful start has no failure to report, except when a core was already running and the
  // code is 32.
  if (ok && !(reason == "already_running" && code == 32)) return std::nullopt;
  const auto issue = diag::classifyWindowsStartup(stderrTail + "\n" + lastErrorLog, code, reason);
  if (!issue) return std::nullopt;
  return StartDiagnosticFailure{code, *issue};
}

Json StartVpnRequest::toJson() const {
  return Json{{"configPath", configPath},
              {"configJson", configJson},
              {"proxyMode", proxyMode},
              {"enableTun", enableTun},
              {"localPort", localPort}};
}

Json ReloadProxyRequest::toJson() const {
  return Json{{"configPath", configPath},
              {"reloadSource", reloadSource},
              {"silent", silent},
              {"configJson", configJson},
              {"proxyMode", proxyMode},
              {"enableTun", enableTun},
              {"localPort", localPort},
              {"logEnabled", true},
              {"logLevel", logLevel},
              {"flagCode", flagCode ? Json(*flagCode) : Json(nullptr)},
              {"nodeName", nodeName}};
}

// Handles three reply shapes: a bare boolean, an object, and everything else, which becomes the
// state "exception".
StartVpnResult StartVpnResult::fromNative(const Json& reply) {
  StartVpnResult r;
  if (reply.is_boolean()) {
    const bool b = reply.get<bool>();
    r.ok = r.apiReady = r.processAlive = b;
    r.state = b ? "legacy_bool_true" : "legacy_bool_false";
    r.reason = b ? "ok" : "legacy_bool_false";
    return r;
  }
  if (!reply.is_object()) {
    r.state = "exception";
    r.reason = "null_or_unknown";
    return r;
  }
  const auto get = [&](const char* key) -> const Json& {
    // Static because a reference to it is returned and has to outlive the call.
    static const Json none;
    auto it = reply.find(key);
    return it == reply.end() ? none : *it;
  };
  r.state = asString(get("state"));
  // Success follows from the state alone: "waiting" counts as started even while api_ready is
  // false.
  r.ok = r.state == "ready" || r.state == "waiting";
  // Comes after the success test; an absent state is then named "failed".
  if (r.state.empty()) r.state = "failed";
  r.reason = asString(get("reason"));
  // Only a JSON true counts; 1 or "true" reads as false.
  r.apiReady = get("api_ready") == true;
  r.processAlive = get("process_alive") == true;
  r.elapsedMs = asInt(get("elapsed_ms"));
  r.errorCode = asInt(get("error_code"));
  r.detail = asString(get("detail"));
  r.stderrTail = asString(get("stderr_tail"));
  r.lastErrorLog = asString(get("last_error_log"));
  r.unsafeDetail = asString(get("unsafe_detail"));
  r.diagFileError = asInt(get("diag_file_error"));
  r.diagnosticResidualTicket = asInt(get("diag_residual_ticket"));
  return r;
}

bool StartVpnResult::userCancelled() const { return reason == "uac_cancelled" || errorCode == 1223; }

// The first match wins, so a cancelled prompt stays user_cancelled whatever the error text says. A
// reason without a category of its own is passed through unchanged.
std::string StartVpnResult::failureCategory() const {
  if (userCancelled()) return "user_cancelled";
  if (reason == "process_create_failed" && (errorCode == 2 || errorCode == 3)) return "core_missing";
  if (isTunAdapterConflict(stderrTail + " " + detail)) return "tun_adapter_conflict";
  if (reason == "port_conflict") return "port_conflict";
  if (reason == "api_timeout_alive") return "control_api_pending";
  return reason;
}

std::map<std::string, std::string> StartVpnResult::toTagMap() const {
  return {{"start_state", state},
          {"start_reason", reason},
          {"startup_failure_category", failureCategory()},
          {"start_api_ready", apiReady ? "1" : "0"},
          {"start_process_alive", processAlive ? "1" : "0"},
          {"start_elapsed_ms", std::to_string(elapsedMs)},
          {"start_error_code", std::to_string(errorCode)}};
}

std::string StartVpnResult::text() const {
  std::string out = "startVPN[state=" + state + " reason=" + reason + " apiReady=" + (apiReady ? "true" : "false") +
                    " processAlive=" + (processAlive ? "true" : "false") + " elapsedMs=" + std::to_string(elapsedMs) +
                    " errorCode=" + std::to_string(errorCode);
  if (!detail.empty()) out += " detail=" + detail;
  return out + "]";
}

// All or nothing: one missing or wrong field gives none, so the caller never adopts half a lease.
std::optional<TunLeaseReply> TunLeaseReply::parse(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto auth = reply.find("auth");
  const auto mixed = reply.find("mixed");
  const auto control = reply.find("control");
  // Only type and length are tested, 64 characters being 32 bytes in hex.
  if (auth == reply.end() || !auth->is_string() || auth->get<std::string>().size() != 64) return std::nullopt;
  if (mixed == reply.end() || !mixed->is_number_integer() || control == reply.end() || !control->is_number_integer())
    return std::nullopt;
  // A port the core cannot have: refuse rather than dial it.
  const auto m = mixed->get<std::int64_t>(), c = control->get<std::int64_t>();
  // Checked at 64 bits, before narrowing: 4294967376 cast to a 32-bit int would pass as port 80.
  if (m < 1 || m > 65535 || c < 1 || c > 65535) return std::nullopt;
  return TunLeaseReply{auth->get<std::string>(), static_cast<int>(m), static_cast<int>(c)};
}

}  // namespace zvk::proxy
