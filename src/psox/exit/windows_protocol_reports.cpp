#include "psox/exit/windows_protocol_reports.h"

namespace zvk::psox {

WindowsProtocolAttempt::WindowsProtocolAttempt(std::string connectionAttemptId, std::int64_t nodeId, std::string nodeRole,
                                               std::string source, bool silent)
    : connectionAttemptId_(std::move(connectionAttemptId)),
      nodeId_(nodeId),
      nodeRole_(std::move(nodeRole)),
      source_(std::move(source)),
      silent_(silent) {}

void WindowsProtocolAttempt::record(const std::string& step, const std::string& protocol, const std::string& failStage,
                                    const std::string& result) {
  steps_.push_back({{"connection_attempt_id", connectionAttemptId_}, {"node_role", nodeRole_}, {"step", step},
                    {"protocol", protocol}, {"fail_stage", failStage}, {"result", result}});
}

bool WindowsProtocolAttempt::hadProbeFailure() const {
  for (const auto& step : steps_)
    if (step["fail_stage"] != "none") return true;
  return false;
}

Json WindowsProtocolAttempt::report(const WindowsRealityResult& result, const std::string& coreVersion) const {
  Json report = Json::object();
  report["type"] = "windows_protocol";
  report["reason"] = result.failStage;
  report["tags"] = {{"platform", "windows"}, {"node_id", std::to_string(nodeId_)}};
  Json context = Json::object();
  context["connection_attempt_id"] = connectionAttemptId_;
  context["node_role"] = nodeRole_;
  context["protocol"] = result.protocol;
  context["fail_stage"] = result.failStage;
  context["fallback_result"] = result.fallbackResult;
  context["core_version"] = coreVersion.empty() ? "unknown" : coreVersion;
  context["source"] = source_;
  context["silent"] = silent_;
  context["result"] = result.resultCode();
  context["steps"] = steps_;
  report["context"] = std::move(context);
  return report;
}

WindowsProtocolDisposition WindowsProtocolReports::record(const WindowsProtocolAttempt& attempt,
                                                          const WindowsRealityResult& result, const Json& report) {
  if (result.resultCode() == "cancelled") return WindowsProtocolDisposition::critical;
  const auto node = attempt.nodeId();
  std::optional<Outcome> previous;
  if (auto it = outcomes_.find(node); it != outcomes_.end()) {
    previous = it->second->second;
    order_.erase(it->second);
    outcomes_.erase(it);
  }
  const bool changed = previous && (previous->protocol != result.protocol || previous->ok != result.ok);
  const bool troubled = !(result.ok && result.failStage == "none" && !attempt.hadProbeFailure());
  order_.emplace_back(node, Outcome{result.protocol, result.ok, troubled});
  outcomes_[node] = std::prev(order_.end());
  if (order_.size() > kLimit) {
    outcomes_.erase(order_.front().first);
    order_.pop_front();
  }
  if (changed || (troubled && (!previous || !previous->troubled))) return WindowsProtocolDisposition::critical;
  if (attempt.source() == "start" || attempt.source() == "selector") return WindowsProtocolDisposition::critical;
  if (result.ok && result.failStage == "none") {
    const Key key{node, result.protocol};
    auto it = counted_.find(key);
    if (it == counted_.end() && counted_.size() < kLimit) {
      it = counted_.emplace(key, Counted{}).first;
      countedOrder_.push_back(key);
    }
    if (it != counted_.end()) {
      ++it->second.count;
      it->second.latest = report;
    }
    return WindowsProtocolDisposition::counted;
  }
  return attempt.source() == "rule" ? WindowsProtocolDisposition::routine : WindowsProtocolDisposition::critical;
}

std::vector<Json> WindowsProtocolReports::closeHour(std::int64_t nowMs) {
  const std::int64_t hour = nowMs / 3600000;
  if (hour_ && *hour_ >= hour) return {};
  const auto windowStart = hour_.value_or(hour) * 3600000;
  hour_ = hour;
  std::vector<Json> summaries;
  for (const auto& key : countedOrder_) {
    const auto& entry = counted_.at(key);
    Json summary = entry.latest;
    Json context = summary.contains("context") && summary["context"].is_object() ? summary["context"] : Json::object();
    context["window_started_ms"] = windowStart;
    context["count"] = entry.count;
    summary["context"] = std::move(context);
    summaries.push_back(std::move(summary));
  }
  counted_.clear();
  countedOrder_.clear();
  return summaries;
}

void WindowsProtocolReports::reset() {
  order_.clear();
  outcomes_.clear();
  counted_.clear();
  countedOrder_.clear();
  hour_.reset();
}

}  // namespace zvk::psox
