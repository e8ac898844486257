// Reports of exit verifications: one attempt's steps become a "windows_protocol"
// report, and the last outcome per node decides whether it is sent now, folded
// into an hourly summary, or sent as routine.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/util/json.h"
#include "psox/exit/windows_reality.h"

namespace zvk::psox {

class WindowsProtocolAttempt {
 public:
  WindowsProtocolAttempt(std::string connectionAttemptId, std::int64_t nodeId, std::string nodeRole, std::string source,
                         bool silent);

  void record(const std::string& step, const std::string& protocol, const std::string& failStage, const std::string& result);
  bool hadProbeFailure() const;
  Json report(const WindowsRealityResult& result, const std::string& coreVersion) const;

  const std::string& connectionAttemptId() const { return connectionAttemptId_; }
  std::int64_t nodeId() const { return nodeId_; }
  const std::string& source() const { return source_; }
  const Json& steps() const { return steps_; }

 private:
  std::string connectionAttemptId_;
  std::int64_t nodeId_;
  std::string nodeRole_;  // main, selector_member, rule
  std::string source_;    // start, reload, health, selector, rule
  bool silent_;
  Json steps_ = Json::array();
};

enum class WindowsProtocolDisposition { critical, counted, routine };

class WindowsProtocolReports {
 public:
  static constexpr std::size_t kLimit = 256;

  // Call closeHour() first, so that counted reports belong to a known hour.
  WindowsProtocolDisposition record(const WindowsProtocolAttempt& attempt, const WindowsRealityResult& result, const Json& report);
  // The summaries of the hour that ended (none while the hour runs).
  std::vector<Json> closeHour(std::int64_t nowMs);
  void reset();

  std::size_t rememberedNodes() const { return order_.size(); }
  bool remembers(std::int64_t nodeId) const { return outcomes_.count(nodeId) > 0; }

 private:
  struct Outcome {
    std::string protocol;
    bool ok = false;
    bool troubled = false;
  };
  struct Counted {
    std::int64_t count = 0;
    Json latest;
  };
  using Key = std::pair<std::int64_t, std::string>;

  std::list<std::pair<std::int64_t, Outcome>> order_;  // least recently recorded first
  std::map<std::int64_t, std::list<std::pair<std::int64_t, Outcome>>::iterator> outcomes_;
  std::vector<Key> countedOrder_;
  std::map<Key, Counted> counted_;
  std::optional<std::int64_t> hour_;
};

}  // namespace zvk::psox
