// The failover event ("self_heal_failover") of every session that made an
// attempt, and its receipt ("self_heal_final_receipt") 30 s later saying
// whether the connection held; both as client-log reports, scrubbed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

struct FinalReceipt {
  std::string connectionAttemptId;
  int attempts = 0;
  std::uint64_t generation = 0;
  std::int64_t nodeId = 0;
  std::string originalIp;
  std::string targetOutboundTag;
  std::string sessionId;
  std::string sessionOutcome;
  std::optional<std::int64_t> switchedToNodeId;
  std::string switchedToIp;
  std::optional<std::string> verificationOutboundTag;
};

class FailoverReports {
 public:
  static constexpr std::size_t kConfigLimit = 6000;
  static constexpr int kReceiptsPerHour = 3;

  static Json captureContext(const Json& target, const std::string& reason, std::uint64_t generation, int roundSeq);
  static Task<void> reportFailoverEvent(Json context);
  static Task<void> scheduleFinalReceipt(FinalReceipt receipt);
  static std::string isoNow();
  // Before a session: the hot enumerations (which carry the failover map) are fetched in the
  // background when due (300 s since their last update), at most once every 30 s. The
  // session that triggered it keeps the map it has; the next one sees the fresh one.
  static void triggerEnumHotRefresh(asio::any_io_executor executor);
  static Task<void> refreshEnumHotData();
  static void resetForTests();
};

}  // namespace zvk::proxy
