// The data updates code below the shell asks for. The shell owns the fetch,
// the decoding and the store, and installs them at start-up; until then a
// request does nothing and reports no update.
#pragma once

#include <functional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::appdata {

struct DataUpdateRequest {
  // "ALL", a comma-separated field list, or empty for the refresh policy.
  std::string fields;
  bool needDispatchCheckResult = true;
};

class DataUpdates {
 public:
  struct Seams {
    std::function<Task<bool>(bool isInit, DataUpdateRequest request)> update;
    // Decodes and applies one answer text; false when it did not apply.
    std::function<bool(const Json& raw)> apply;
    // Persists the local data; failures are logged only.
    std::function<Task<void>()> saveSettings;
    // Persists the local data; failures propagate, for callers that roll back.
    std::function<Task<void>()> saveSettingsData;
  };
  static void install(Seams seams);

  static Task<bool> update(bool isInit, DataUpdateRequest request = {});
  static bool apply(const Json& raw);
  static Task<void> saveSettings();
  static Task<void> saveSettingsData();
};

}  // namespace zvk::appdata
