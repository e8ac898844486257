// Privacy scrubbing of values before they reach a log line or a report:
// sensitive keys are redacted, e-mail addresses and long tokens in texts too.
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::diag {

class SentryPrivacyScrubber {
 public:
  // A scrubbed copy; the argument is not changed.
  static Json scrubLogValue(const Json& value);
  static std::string scrubText(std::string_view text);
  static bool isSensitiveKey(std::string_view key);
};

}  // namespace zvk::diag
