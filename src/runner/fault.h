// Faults a test asks of the runner, per method: a delay, an error, a missing
// method, a reply that never comes, or a reply changed field by field.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/async/clock.h"
#include "runner/channels.h"

namespace zvk::runner {

struct MethodFault {
  core::Clock::Ms delay{0};
  bool missing = false;
  bool hang = false;                   // never answers: the caller's time-out ends it
  std::optional<ChannelError> error;
  std::optional<Json> reply;           // replaces the reply (a malformed reply, say)
  Json replyFields = Json::object();   // merged into a map reply

  // {"delay_ms": 3000, "missing": true, "hang": true, "error": {"code", "message"},
  //  "reply": ANY, "reply_fields": {...}}; nullopt with a reason for anything else.
  static std::optional<MethodFault> fromJson(const Json& value, std::string* why = nullptr);

  // The delay is waited first on the current clock, then the fault replaces
  // or changes what `answer` gives; `answer` runs only when it is needed.
  Task<CallResult> apply(Task<CallResult> answer) const;

  CallResult change(CallResult result) const;
};

// Faults by channel and method. A channel is named in full or by its last
// path segment ("proxy_service").
class FaultTable {
 public:
  void set(const std::string& channel, const std::string& method, MethodFault fault);
  void clear() { faults_.clear(); }
  const MethodFault* find(const std::string& channel, const std::string& method) const;

  // {"proxy_service": {"startVPN": FAULT, ...}, ...}; throws std::invalid_argument.
  static FaultTable fromJson(const Json& value);

 private:
  static std::string shortName(const std::string& channel);
  std::map<std::pair<std::string, std::string>, MethodFault> faults_;
};

}  // namespace zvk::runner
