// Privacy scrubbing of values before they reach a log line or a report:
// sensitive keys are redacted, e-mail addresses, long tokens and the user
// names of home folders in texts too.
#pragma once

#include <optional>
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

  // A crash-report event, in place: no user, request headers, cookies or URL
  // query; messages, exception values and breadcrumbs scrubbed; the personal
  // tags and app_info keys removed; extra and every context but the trace
  // context through scrubLogValue (they carry paths and error texts).
  // Transactions keep their URL as it is (`scrubUrlQuery` false).
  static Json& scrubEvent(Json& event, bool scrubUrlQuery = true);

  // The crash-report scope's tags: platform, app_version, merchant_id, and the
  // OS fields when known.
  static Json buildNonPiiTags(const std::string& appVersion, const std::optional<std::string>& osBuild,
                              const std::optional<std::string>& osVersion);
  static Json buildAppInfoContext(bool apiRequestSuccess, const std::string& appVersion,
                                  const std::string& dataUpdateTime);
};

}  // namespace zvk::diag
