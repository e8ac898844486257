// The names the stand-in core answers without a name server: a run kept on
// the machine gives test names (an echo server's, a rule's) their loopback
// addresses in "ZVK_STANDIN_HOSTS", a JSON object {name: address}.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/util/json.h"

namespace zvk::standins {

class HostsMap {
 public:
  HostsMap() = default;
  // Names are matched without case and without a trailing dot; entries whose
  // value is no address literal are left out.
  static HostsMap fromJson(const Json& names);
  static HostsMap fromEnvironment();

  std::optional<std::string> resolve(const std::string& name) const;
  bool empty() const { return addresses_.empty(); }

 private:
  std::map<std::string, std::string> addresses_;
};

}  // namespace zvk::standins
