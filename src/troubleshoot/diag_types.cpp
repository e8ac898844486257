/*
 * Turns check results into report entries and builds the ready-made results the engine stores
 * around a check's own: waiting, running, out of time, failed or cancelled.
 */
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot {

std::string_view statusName(DiagStatus status) {
  switch (status) {
    case DiagStatus::pending: return "pending";
    case DiagStatus::running: return "running";
    case DiagStatus::normal: return "normal";
    case DiagStatus::abnormal: return "abnormal";
    case DiagStatus::skipped: return "skipped";
    case DiagStatus::timeout: return "timeout";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "pending";
}

Json DiagResult::toReport(std::string_view id, bool advice) const {
  Json out = Json::object();
  out["id"] = std::string(id);
  out["status"] = std::string(statusName(status));
  if (advice) out["severity"] = "advice";
  // Evidence that a check set to null, an array or a scalar goes out as {}, so the field is an
  // object in every entry.
  out["evidence"] = evidence.is_object() ? evidence : Json::object();
  out["conclusion"] = conclusion;
  return out;
}

DiagResult DiagResult::pendingResult() { return {}; }

DiagResult DiagResult::runningResult() {
  DiagResult result;
  result.status = DiagStatus::running;
  return result;
}

DiagResult DiagResult::timedOut() {
  DiagResult result;
  result.status = DiagStatus::timeout;
  result.conclusion = "这项检查用时太久。请稍后点击「重新检测」。";
  return result;
}

DiagResult DiagResult::failed() {
  DiagResult result;
  // Shares `skipped` with cancelled(); the evidence key tells the two apart.
  result.status = DiagStatus::skipped;
  result.conclusion = "暂时无法完成这项检查。请稍后重试。";
  result.evidence = Json{{"available", false}};
  return result;
}

DiagResult DiagResult::cancelled() {
  DiagResult result;
  result.status = DiagStatus::skipped;
  result.conclusion = "页面已关闭，这项检查未完成。";
  result.evidence = Json{{"cancelled", true}};
  return result;
}

const DiagResult* DiagCheckContext::result(const std::string& id) const {
  // The pointer leads into the context's own map, so it must not outlive the context.
  const auto it = results_.find(id);
  return it == results_.end() ? nullptr : &it->second;
}

}  // namespace zvk::troubleshoot
