#include "psox/node_tls.h"

#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "psox/android_recovery_config.h"

namespace zvk::psox {

std::string NodeTls::serverName(const Json& sni, const Json& server) {
  const auto text = [](const Json& v) { return v.is_null() ? std::string() : core::field::textOf(v); };
  std::string name = core::text::trim(text(sni));
  if (!name.empty()) return name;
  return core::text::trim(text(server));
}

bool NodeTls::insecure(const std::string& serverName) {
  return serverName.empty() || AndroidRecoveryConfig::validIp(serverName);
}

}  // namespace zvk::psox
