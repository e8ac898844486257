// Other addresses of the same server, from the API's failover map, and the
// move of a running core's entry selector onto one of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

class FailoverCandidates {
 public:
  using StillCurrent = std::function<bool()>;
  // A traffic test through an outbound: true carried, false failed, nothing no verdict.
  using TrafficProbe = std::function<Task<std::optional<bool>>(std::string tag)>;
  // Hostile maps must not exhaust the stack or the loop: deeper or wider parts are ignored.
  static constexpr int kMaxDepth = 5;
  static constexpr std::size_t kMaxItems = 32;

  // Trimmed, "[...]" unwrapped, lower case.
  static std::string normalizeIp(const Json& value);
  static std::string extractIpFromText(std::string_view text);
  // The raw entry for a normalised address in Global.enumData["node_entry_failover_map"].
  // Points into the map (a deep entry is never copied); null when none.
  static const Json* findFailoverRawEntry(const std::string& address);
  static std::vector<std::string> collectFailoverCandidates(const Json& raw, const std::string& own);
  static std::vector<std::string> getFailoverCandidates(const Json& address);
  // The tag is the running configuration's main tag.
  static bool isMainTarget(const std::optional<std::string>& tag);
  // true: switched; false: not switched; nothing: no usable recovery member.
  static Task<std::optional<bool>> selectRecoveryEntry(Json target, std::string candidate, StillCurrent current);

  // Moves the main selector to another node that carries traffic; true when it now does.
  static Task<bool> selectMainBackup(StillCurrent current, TrafficProbe probe);
  // At most three of the candidates, starting 3 further on for every failed session in a row.
  static std::vector<std::string> backupPicks(const std::vector<std::string>& candidates, int failStreak);
};

}  // namespace zvk::proxy
