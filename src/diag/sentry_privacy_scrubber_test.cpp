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

TEST(SentryPrivacyScrubberTest, RequestParametersLoseTheirOneTimeCodes) {
  const Json params = {{"code", "483920"},      {"Email-Code", "1"}, {"sms_code", "2"},   {"verify_code", 3},
                       {"captcha_token", "4"},  {"Captcha", "5"},    {"invite_code", "FRIEND"},
                       {"redeem_code", "R-1"},  {"scene", "RESET_PASSWORD"}, {"email", "a@b.cn"}};
  EXPECT_EQ(SentryPrivacyScrubber::scrubRequestParams(params), Json::parse(R"({"code":"[redacted]",
      "Email-Code":"[redacted]","sms_code":"[redacted]","verify_code":"[redacted]","captcha_token":"[redacted]",
      "Captcha":"[redacted]","invite_code":"FRIEND","redeem_code":"R-1","scene":"RESET_PASSWORD",
      "email":"[redacted]"})"));
  // In an answer "code" is the result code and stays.
  EXPECT_EQ(SentryPrivacyScrubber::scrubLogValue(Json{{"code", 0}}), (Json{{"code", 0}}));
}

TEST(SentryPrivacyScrubberTest, UrlsLoseUserInformationFragmentsAndQueryValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://u:p@host.example:8443/a/b?token=x&flag&code=1#frag", "https://host.example:8443/a/b?token=[redacted]&flag&code=[redacted]"},
      {"https://host.example/path@v2?x=1", "https://host.example/path@v2?x=[redacted]"},
      {"/relative/path?email=a@b.cn", "/relative/path?email=[redacted]"},
      {"https://host.example/u/demo.user@example.com", "https://host.example/u/[redacted]"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(SentryPrivacyScrubber::scrubUrl(url), expected) << url;
}

}  // namespace
}  // namespace zvk::diag
