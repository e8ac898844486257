#include "diag/sentry_privacy_scrubber.h"

#include <gtest/gtest.h>

namespace zvk::diag {
namespace {

TEST(SentryPrivacyScrubberTest, RedactsSensitiveKeysAtEveryDepth) {
  const Json value = {{"Password", "p"},
                      {"X-Client-Token", "t"},
                      {"node", {{"node_password", "x"}, {"machineId", 1}, {"name", "香港"}}},
                      {"list", Json::array({{{"deviceId", "d"}}, 5})},
                      {"count", 3}};
  const Json scrubbed = SentryPrivacyScrubber::scrubLogValue(value);
  EXPECT_EQ(scrubbed, Json::parse(R"({"Password":"[redacted]","X-Client-Token":"[redacted]",
      "node":{"node_password":"[redacted]","machineId":"[redacted]","name":"香港"},
      "list":[{"deviceId":"[redacted]"},5],"count":3})"));
  EXPECT_EQ(value["Password"], "p");
}

TEST(SentryPrivacyScrubberTest, RedactsAddressesAndLongTokensInTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"联系 demo.user+x@example.com 谢谢", "联系 [redacted] 谢谢"},
      {"令牌0123456789abcdef0123456789abcdef结束", "令牌[redacted]结束"},
      {"key=abc123def456ghi789jkl012mno", "key=[redacted]"},
      {"short abc123 and alllettersbutnodigitsatallhere", "short abc123 and alllettersbutnodigitsatallhere"},
      {"0123456789abcdef01234567x", "[redacted]"},  // not all hex, but a long token
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SentryPrivacyScrubber::scrubText(text), expected) << text;
}

}  // namespace
}  // namespace zvk::diag
