// Which fields of the global data are due for a refresh. The table of last
// fetches lives in memory only, so a start asks for everything once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace zvk::api {

class DataUpdatePolicy {
 public:
  // Field name and refresh interval in seconds, in enumeration order.
  static const std::vector<std::pair<std::string, std::int64_t>>& fields();

  static bool needsUpdate(const std::string& field);
  static std::vector<std::string> getFieldsToUpdate();
  // The expired fields plus every table field the cached document lacks.
  static std::vector<std::string> getFieldsToUpdateWithLocalCheck();
  static void markExpired();
  static void markExpiredByPermissionUpdate();

  // Records a successful fetch of the field now.
  static void stamp(const std::string& field);
  static void resetForTests() { lastUpdate_.clear(); }

 private:
  // Whole seconds of the monotonic clock: the table is never persisted, so a
  // wall-clock jump must not hold a field back or refetch it early.
  static std::int64_t nowSeconds();
  static inline std::map<std::string, std::int64_t> lastUpdate_;
};

}  // namespace zvk::api
