/*
 * Tests JSON values against the version and commit patterns; the string check comes first because
 * get_ref throws on another type.
 */
#include "diag/crash/release_identity.h"

#include "core/util/regex.h"

namespace zvk::diag {

bool ReleaseIdentity::validVersion(const Json& value) {
  static const core::Regex re(R"(^\d{1,3}\.\d{1,3}\.\d{1,8}$)");
  return value.is_string() && re.search(value.get_ref<const std::string&>());
}

std::optional<std::string> ReleaseIdentity::shortCommit(const Json& value) {
  // Eleven or thirteen digits, or an upper-case one, give nothing.
  static const core::Regex re("^(?:[0-9a-f]{12}|[0-9a-f]{40})$");
  if (!value.is_string() || !re.search(value.get_ref<const std::string&>())) return std::nullopt;
  return value.get<std::string>().substr(0, 12);
}

}  // namespace zvk::diag
