// The checks of the service's receipts for health telemetry: a network-stall
// report counts as delivered, and a connection summary as stored, only when
// the answer says so for that very event or summary.
#pragma once

#include <string_view>

#include "core/util/json.h"

namespace zvk::api {

class NetworkHealthReceipt {
 public:
  // True when the decoded answer confirms that the server stored the
  // connection summary `summaryId` (32 lower-case hex digits); servers without
  // receipts answer "ok" with empty data.
  static bool summaryStored(const Json& answer, std::string_view summaryId);
  // True when the decoded answer to a network-stall report stored it or
  // ignored it by version, echoing the report's event_id and phase.
  static bool stallConfirmed(const Json& answer, const Json& report);
};

}  // namespace zvk::api
