#include "psox/node_tls.h"

#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::psox {

std::string NodeTls::serverName(const Json& sni, const Json& server) {
  const auto text = [](const Json& v) { return v.is_null() ? std::string() : core::Tools::textOf(v); };
  std::string name = core::text::trim(text(sni));
  if (!name.empty()) return name;
  return core::text::trim(text(server));
}

}  // namespace zvk::psox
