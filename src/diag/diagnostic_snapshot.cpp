/*
 * Keeps short records of recent network events and turns them into a small gzipped JSON
 * attachment. The record methods check their input, reduce it to known words and bounded numbers,
 * and stamp it with elapsedUs(). document() picks the entries that are still fresh and adds the
 * permitted connection fields; encode() then scrubs, serialises, compresses and applies the size
 * cap. Stale entries are filtered out on reading and leave the queues only when newer ones push
 * them out.
 */
#include "diag/diagnostic_snapshot.h"

#include "core/async/clock.h"
#include "core/util/regex.h"
#include "diag/gzip.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::diag {

namespace {

// Both bounds are inclusive. A missing key, a fraction such as 60.0 or a value out of range gives
// nothing.
std::optional<std::int64_t> integerIn(const Json& sample, const char* key, std::int64_t low, std::int64_t high) {
  auto it = sample.find(key);
  if (it == sample.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool isWindowId(const Json& value) {
  static const core::Regex pattern("^[0-9a-f]{16}$");
  return value.is_string() && pattern.search(value.get_ref<const std::string&>());
}

}  // namespace

// Starts from the current core clock, so a test's virtual clock must be in place before the
// snapshot is made.
DiagnosticSnapshot::DiagnosticSnapshot() : started_(core::Clock::current().now()) {}

std::int64_t DiagnosticSnapshot::elapsedUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(core::Clock::current().now() - started_).count();
}

bool DiagnosticSnapshot::recordHealth(const Json& sample) {
  if (!sample.is_object()) return false;
  Json record;
  const auto minutes = integerIn(sample, "online_minutes", 0, 60);
  const auto probes = integerIn(sample, "probes", 0, 720);
  // Bounded by the probe count: 12 probes allow 0 to 12 successes. Without a valid count the
  // window form fails as a whole.
  const auto probeOk = probes ? integerIn(sample, "probe_ok", 0, *probes) : std::nullopt;
  if (minutes && probes && probeOk) {
    const auto id = sample.find("window_id");
    // A window without a valid id is still kept, but cannot be recognised as a repeat.
    if (id != sample.end() && isWindowId(*id)) {
      if (lastWindowId_ == id->get<std::string>()) return false;
      lastWindowId_ = id->get<std::string>();
    }
    record = Json{{"online_minutes", *minutes}, {"probes", *probes}, {"probe_ok", *probeOk}};
  } else {
    const auto phase = sample.find("phase");
    if (phase == sample.end() || !(*phase == "started" || *phase == "recovered" || *phase == "interrupted")) {
      return false;
    }
    record = Json{{"phase", *phase}};
    // Whole seconds, rounded down: 1999 ms gives 1. A duration outside 0 to 1 hour is left out and
    // the phase is kept.
    if (const auto duration = integerIn(sample, "duration_ms", 0, 3600000)) record["duration_s"] = *duration / 1000;
  }
  if (networkHealth_.size() >= kHealthLimit) networkHealth_.pop_front();
  networkHealth_.push_back({elapsedUs(), std::move(record)});
  return true;
}

std::optional<std::string> DiagnosticSnapshot::connectionKind(const std::string& line) {
  // The first match wins, so the longer "无胜出者" prefix must stand before the plain "[竞速探测]", which
  // would otherwise report a failed probe as probe_ok.
  static const std::pair<std::string_view, const char*> kPrefixes[] = {
      {"[请求异常]", "request_failed"},     {"[地址切换]", "endpoint_switch"},
      {"[云端引导/", "bootstrap"},          {"[云端引导]", "bootstrap_failed"},
      {"[竞速探测] 无胜出者", "probe_failed"}, {"[竞速探测]", "probe_ok"},
      {"[信息] node_drift:", "node_changed"},
  };
  for (const auto& [prefix, kind] : kPrefixes) {
    if (line.starts_with(prefix)) return kind;
  }
  return std::nullopt;
}

bool DiagnosticSnapshot::recordConnection(const std::string& line) {
  auto kind = connectionKind(line);
  if (!kind) return false;
  if (connectionLog_.size() >= kConnectionLimit) connectionLog_.pop_front();
  // The line itself is not kept, so addresses in it do not reach the attachment.
  connectionLog_.push_back({elapsedUs(), std::move(*kind)});
  return true;
}

bool DiagnosticSnapshot::recordDiagnosis(const Json& report) {
  static const core::Regex runId("^[0-9a-f]{32}$");
  // A or W with a number from 1 to 99, without a leading zero.
  static const core::Regex checkId("^[AW][1-9][0-9]?$");
  if (!report.is_object()) return false;
  const auto context = report.find("context");
  if (context == report.end() || !context->is_object()) return false;
  if (context->value("schema", Json()) != "diag_v1") return false;
  const auto id = context->find("run_id");
  if (id == context->end() || !id->is_string() || !runId.search(id->get_ref<const std::string&>())) return false;
  Json checks = Json::object();
  if (const auto list = context->find("checks"); list != context->end() && list->is_array()) {
    std::size_t seen = 0;
    for (const auto& check : *list) {
      // Counts skipped entries too, so at most 32 list elements are looked at.
      if (seen++ >= 32) break;
      if (!check.is_object()) continue;
      const auto cid = check.find("id");
      const auto status = check.find("status");
      if (cid == check.end() || !cid->is_string() || !checkId.search(cid->get_ref<const std::string&>())) continue;
      if (status == check.end() || !status->is_string()) continue;
      const auto& word = status->get_ref<const std::string&>();
      if (word != "normal" && word != "abnormal" && word != "skipped" && word != "timeout") continue;
      // A repeated id overwrites the earlier status.
      checks[cid->get<std::string>()] = word;
    }
  }
  // Assigned after the report has passed, so a refused one leaves the previous diagnosis in place.
  // A report without usable checks is kept with an empty object.
  diagnosis_ = Diagnosis{elapsedUs(), {{"run_id_prefix", id->get<std::string>().substr(0, 16)}, {"checks", checks}}};
  return true;
}

Json DiagnosticSnapshot::document(const Json& fields, bool previousProcess) const {
  static const std::pair<const char*, std::vector<std::string_view>> kAllowed[] = {
      {"connection_state", {"disconnected", "connecting", "connected", "disconnecting", "reconnecting", "backgroundReload"}},
      {"failure_stage", {"none", "service_alert", "traffic_probe", "control_port", "health_check", "native_start"}},
      {"failure_reason",
       {"none", "alert", "proxy_traffic_unverified", "readiness_timeout", "health_drop", "core_missing",
        "process_create_failed", "process_died", "port_conflict", "tun_adapter_conflict", "control_api_pending",
        "native_timeout", "exception", "native_false"}},
  };
  // Read once, so all entries are judged at the same moment.
  const auto now = elapsedUs();
  // Strictly less: an entry exactly 2 hours old is already stale.
  auto fresh = [now](std::int64_t offset) { return now - offset < kFreshUs; };
  Json doc = {{"schema", 1}};
  if (previousProcess) doc["previous_process"] = true;
  for (const auto& [key, values] : kAllowed) {
    // Anything but an object costs the connection fields alone; the rest of the document is still
    // built.
    if (!fields.is_object()) break;
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) continue;
    const auto& value = it->get_ref<const std::string&>();
    for (auto allowed : values) {
      if (value == allowed) doc[key] = value;
    }
  }
  Json log = Json::array();
  for (const auto& entry : connectionLog_) {
    if (fresh(entry.offsetUs)) log.push_back(entry.kind);
  }
  doc["connection_log"] = std::move(log);
  Json health = Json::array();
  for (const auto& entry : networkHealth_) {
    if (fresh(entry.offsetUs)) health.push_back(entry.record);
  }
  doc["network_health"] = std::move(health);
  if (diagnosis_ && fresh(diagnosis_->offsetUs)) doc["diagnosis"] = diagnosis_->record;
  return doc;
}

std::optional<std::string> DiagnosticSnapshot::encode(const Json& fields, bool previousProcess) const {
  const Json scrubbed = SentryPrivacyScrubber::scrubLogValue(document(fields, previousProcess));
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return capped(gzip(scrubbed.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// The limit applies to compressed bytes: 1400 pass, 1401 do not.
std::optional<std::string> DiagnosticSnapshot::capped(std::string bytes) {
  if (bytes.size() >= kAttachmentLimit) return std::nullopt;
  return bytes;
}

}  // namespace zvk::diag
