// Small helpers every judgement uses: a finding with the result defaults, the
// status of a dependency, and optional values as evidence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot::checks {

inline DiagResult finding(DiagStatus status, std::string conclusion, Json evidence = Json::object(),
                          std::vector<std::string> steps = {}) {
  DiagResult out;
  out.status = status;
  out.conclusion = std::move(conclusion);
  out.evidence = std::move(evidence);
  out.steps = std::move(steps);
  return out;
}

// The status of a dependency's result; pending when the context lacks it, so
// that a missing result never reads as normal or abnormal.
inline DiagStatus statusOf(const DiagCheckContext& context, const std::string& id) {
  const DiagResult* found = context.result(id);
  return found ? found->status : DiagStatus::pending;
}

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace zvk::troubleshoot::checks
