/*
 * Checks the scrubber from single keys and texts up to whole events, mostly by comparing complete
 * results, so that a field left over fails a test just as a field lost does. Tables of input and
 * expected output cover texts, URLs and home folders. The event test builds one event with
 * personal data in many places and then tries a nearly empty event and a transaction. The last
 * test covers the tag and app_info builders.
 */
#include "diag/sentry_privacy_scrubber.h"

#include <gtest/gtest.h>

namespace zvk::diag {
namespace {

// The keys vary in case and separators, and machineId holds a number, to show that the key alone
// decides. The array shows that the walk goes on inside lists, and the plain 5 and 3 come through
// unchanged.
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
  // The input still holds its password, since scrubLogValue builds a copy.
  EXPECT_EQ(value["Password"], "p");
}

// The first two cases put Chinese characters directly beside or near the match, where a boundary
// that knows Unicode letters would miss the hex run. The third has 27 characters of letters and
// digits. The long word in the fourth has 30 letters but no digit, so it stays.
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

// email is caught by isSensitiveKey and sms_code by isOneTimeCodeKey, while captcha_token
// satisfies both. The scene value RESET_PASSWORD stays, because the word password counts only in a
// key.
TEST(SentryPrivacyScrubberTest, RequestParametersLoseTheirOneTimeCodes) {
  const Json params = {{"code", "483920"},      {"Email-Code", "1"}, {"sms_code", "2"},   {"verify_code", 3},
                       {"captcha_token", "4"},  {"Captcha", "5"},    {"invite_code", "FRIEND"},
                       {"redeem_code", "R-1"},  {"scene", "RESET_PASSWORD"}, {"email", "a@b.cn"}};
  // invite_code is the one code key that survives: it ends in code but contains none of the listed
  // kinds.
  EXPECT_EQ(SentryPrivacyScrubber::scrubRequestParams(params), Json::parse(R"({"code":"[redacted]",
      "Email-Code":"[redacted]","sms_code":"[redacted]","verify_code":"[redacted]","captcha_token":"[redacted]",
      "Captcha":"[redacted]","invite_code":"FRIEND","redeem_code":"[redacted]","scene":"RESET_PASSWORD",
      "email":"[redacted]"})"));
  // In an answer "code" is the result code and stays.
  EXPECT_EQ(SentryPrivacyScrubber::scrubLogValue(Json{{"code", 0}}), (Json{{"code", 0}}));
}

// The first URL goes through each step: u:p@ and #frag are cut, the port stays, token and code
// lose their values, and flag has none to lose. The second has an @ after the host, which must not
// be taken for user information. The relative URL has no scheme, so the authority step is skipped.
// The fourth has no query and relies on the final scrubText.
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

namespace zvk::diag {
namespace {

// The note in extra holds a token of exactly 24 characters, the shortest length the pattern takes.
// The trace_id has the same form as the redacted exception key and must still survive.
TEST(SentryPrivacyScrubberTest, EventsLoseEveryPersonalField) {
  Json event = {
      {"user", {{"id", "7"}, {"email", "a@b.cc"}}},
      {"request", {{"url", "https://api.example/user/app?token=abc#x"}, {"headers", {{"Cookie", "c"}}}, {"cookies", "c=1"},
                   {"query_string", "token=abc"}}},
      {"message", {{"formatted", "mail bob@example.com"}, {"params", Json::array({"x"})}}},
      {"exception", {{"values", Json::array({{{"type", "E"}, {"value", "key 0123456789abcdef0123456789abcdef"}}})}}},
      {"breadcrumbs", {{"values", Json::array({{{"message", "at /home/carol/x"},
                                                {"data", {{"password", "p"}, {"headers", {}}, {"cookies", 1}, {"ok", "v"}}}}})}}},
      {"tags", {{"user_id", "1"}, {"email", "e"}, {"device_id", "d"}, {"platform", "windows"}}},
      {"contexts", {{"app_info", {{"plan_name", "p"}, {"user_id", 1}, {"app_version", "1.0.0"}}},
                    {"connection_diag", {{"user_info", {{"user_id", 1}, {"has_user", true}}}, {"path", "C:\\Users\\dave\\a"}}},
                    {"trace", {{"trace_id", "0123456789abcdef0123456789abcdef"}}}}},
      {"extra", {{"password", "hunter2"}, {"note", "token Ab3dEf6hIj9kLm2nOp5qRs8t here"}}},
  };
  SentryPrivacyScrubber::scrubEvent(event);
  // Removed and redacted fields are told apart here: the user_id tag is gone altogether, while the
  // password in extra keeps its key and shows the marker. headers remains as an empty object.
  EXPECT_EQ(event, (Json{
      {"request", {{"url", "https://api.example/user/app"}, {"headers", Json::object()}}},
      {"message", {{"formatted", "mail [redacted]"}}},
      {"exception", {{"values", Json::array({{{"type", "E"}, {"value", "key [redacted]"}}})}}},
      {"breadcrumbs", {{"values", Json::array({{{"message", "at /home/[redacted]/x"},
                                                {"data", {{"password", "[redacted]"}, {"ok", "v"}}}}})}}},
      {"tags", {{"platform", "windows"}}},
      {"contexts", {{"app_info", {{"app_version", "1.0.0"}}},
                    {"connection_diag", {{"user_info", {{"has_user", true}}}, {"path", "C:\\Users\\[redacted]\\a"}}},
                    {"trace", {{"trace_id", "0123456789abcdef0123456789abcdef"}}}}},
      {"extra", {{"password", "[redacted]"}, {"note", "token [redacted] here"}}},
  }));
  // Nothing but the user goes from an event without the other fields.
  Json bare = {{"user", {{"id", 1}}}, {"level", "error"}};
  // No request or message appears in the result, so absent sections are not created.
  EXPECT_EQ(SentryPrivacyScrubber::scrubEvent(bare), (Json{{"level", "error"}}));
  // Transactions keep their URL.
  Json tx = {{"request", {{"url", "https://a/x?y=1"}}}};
  // With the flag false even the query value y=1 stays.
  EXPECT_EQ(SentryPrivacyScrubber::scrubEvent(tx, false)["request"]["url"], "https://a/x?y=1");
}

// An empty build string and a missing one are both tried, since callers may pass either.
TEST(SentryPrivacyScrubberTest, ScopeTagsAndAppInfo) {
  EXPECT_EQ(SentryPrivacyScrubber::buildNonPiiTags("1.2.3", "", "Windows 10 Build 19045"),
            (Json{{"platform", "windows"}, {"app_version", "1.2.3"}, {"merchant_id", "1001"},
                  {"os_version", "Windows 10 Build 19045"}}));
  EXPECT_EQ(SentryPrivacyScrubber::buildNonPiiTags("1.2.3", "19045", std::nullopt)["os_build"], "19045");
  EXPECT_EQ(SentryPrivacyScrubber::buildAppInfoContext(true, "1.2.3", ""),
            (Json{{"app_version", "1.2.3"}, {"api_request_success", true}}));
  EXPECT_EQ(SentryPrivacyScrubber::buildAppInfoContext(false, "1", "2026/01/01 10:00")["data_update_time"], "2026/01/01 10:00");
  const std::pair<const char*, const char*> homes[] = {
      {"C:\\Users\\Alice Smith\\AppData", "C:\\Users\\[redacted]\\AppData"},
      {"c:/users/bob/x", "c:/users/[redacted]/x"},
      {"/home/carol", "/home/[redacted]"},
      {"/homework/x", "/homework/x"},
      {std::string_view("bad \xff /home/eve/x").data(), "bad \xef\xbf\xbd /home/[redacted]/x"},
  };
  // Alice Smith needs the alternative for names with blanks, and /home/carol the one without a
  // closing separator. /homework/x must not match, because the slash after home is required. The
  // byte \xff is not valid UTF-8 and becomes U+FFFD before the patterns run.
  for (const auto& [in, out] : homes) EXPECT_EQ(SentryPrivacyScrubber::scrubText(in), out) << in;
}

}  // namespace
}  // namespace zvk::diag
