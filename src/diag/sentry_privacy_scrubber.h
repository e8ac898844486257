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

  // Request parameters: scrubLogValue, and the one-time codes the account
  // paths take ("code", e-mail and SMS codes, captcha) redacted as passwords
  // are. Answers keep their "code": there it is the result code.
  static Json scrubRequestParams(const Json& params);
  static bool isOneTimeCodeKey(std::string_view key);
  // A URL for a log line: no user information, no fragment, every query value
  // redacted, and the rest through scrubText.
  static std::string scrubUrl(std::string_view url);
};

}  // namespace zvk::diag
