#include "psox/exit/probe_targets.h"

#include "core/util/json_fields.h"
#include "core/util/text.h"

namespace zvk::psox {

std::optional<std::string> ProbeTargets::diagnosticExitServiceUri(const Json& pageLinkData, const Json& localData) {
  std::string base = core::field::string(pageLinkData, "base_url");
  if (base.empty()) base = core::field::string(localData, "apiRootUrl");
  while (!base.empty() && base.back() == '/') base.pop_back();
  const auto schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string scheme = core::text::toLower(base.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (base.find_first_of("?#") != std::string::npos) return std::nullopt;
  const std::string rest = base.substr(schemeEnd + 3);
  const std::string authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string::npos) return std::nullopt;
  std::string host = authority;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
    if (host.size() <= 2) return std::nullopt;
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty() || host.find_first_of(" \t\r\n\\") != std::string::npos) return std::nullopt;
  return base + "/portal/tools/queryipjson";
}

}  // namespace zvk::psox
