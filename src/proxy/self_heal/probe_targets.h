// The server entries the running core really uses (probe targets), cached for
// 300 s, and the core log watch that tells which of them carried traffic a
// moment ago and when the network itself was faulty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

class ProbeTargets {
 public:
  static constexpr std::int64_t kCacheMs = 300'000;
  static constexpr std::int64_t kRecentMs = 25'000;
  static constexpr std::int64_t kActiveMs = 180'000;

  // "node_id|ip:port".
  static std::string targetKey(const Json& target);
  static Task<std::vector<Json>> buildActiveProbeTargets();
  static std::vector<Json> collectFromRuntimeConfig(const Json& config, std::int64_t activeNodeId);
  static void invalidate(const std::string& reason);
  static std::vector<Json> filterWithFailoverCandidates(const std::vector<Json>& targets);
  // `roundSeq`: rounds started since self-heal started.
  static std::vector<Json> selectForRound(const std::vector<Json>& targets, const std::string& reason, int roundSeq);
  static bool isRecentlyActive(const Json& target);

  // One batch of core log lines.
  static void onLogBatch(const std::string& text);
  // What a stop of self-heal forgets.
  static void clearObservations();
  static void resetForTests();
};

}  // namespace zvk::proxy
