#pragma once

#include <string>
#include <vector>

#include "appdata/app_data.h"
#include "proxy/windows_client_log.h"

namespace zvk::proxy::testing {

// Client-log seams for a signed-in account whose every post the service stores ("ok"); posts land in `posted`.
inline void installRecordingClientLog(std::vector<Json>& posted) {
  WindowsClientLogSeams log;
  log.apiHasBaseAddress = [] { return true; };
  log.postClientLog = [&posted](const Json& params) {
    posted.push_back(params);
    return []() -> Task<Json> { co_return Json{{"code", 0}, {"message", "ok"}}; }();
  };
  log.signedIn = [] { return true; };
  log.localData = [] { return appdata::AppData::localData; };
  WindowsClientLog::install(std::move(log));
}

// The posted reports of one type, in the order they were posted.
inline std::vector<Json> reportsOfType(const std::vector<Json>& posted, const std::string& type) {
  std::vector<Json> out;
  for (const auto& p : posted)
    if (p.value("type", "") == type) out.push_back(p);
  return out;
}

}  // namespace zvk::proxy::testing
