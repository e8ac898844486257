// Texts of automatic reports leave without the secrets the client knows: the
// sign-in token, the controller secrets and the running configuration's
// passwords, uuids and tokens, then the general privacy scrub.
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::proxy {

class DiagnosticScrub {
 public:
  // ProxyService._scrubAutomaticDiagnostic.
  static std::string scrubAutomaticDiagnostic(std::string_view text);
  // A masked copy (ConfigMasker: passwords, secrets, tokens, uuids, REALITY keys become "***").
  static Json sanitizeConfig(const Json& config);
};

}  // namespace zvk::proxy
