// The pure parts of the rule export and the guide link.
#pragma once

#include <optional>
#include <string>

namespace zvk::screens::rules {

// "custom_rules_" + the local yyyy-MM-dd-HH-mm-ss + ".txt".
std::string exportFileName();
// The page links' docs.custom_rules (else "p/docs/custom-rules" behind the
// base address) when it is an http(s) address with a host.
std::optional<std::string> resolveRulesGuideUrl();

}  // namespace zvk::screens::rules
