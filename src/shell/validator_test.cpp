#include "shell/validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zvk::shell {
namespace {

TEST(ValidatorTest, EachCheckOnItsCases) {
  struct Case {
    const char* name;
    std::function<bool(std::string_view)> check;
    std::vector<std::string> pass;
    std::vector<std::string> fail;
  };
  const Case cases[] = {
      {"email", Validator::email, {"a@b.cn", "first.last+tag@mail-host.example.com"}, {"a@b", "@b.cn", "a b@c.cn", ""}},
      {"mobile", Validator::mobile, {"13812345678", "19912345678"}, {"12812345678", "1381234567", "138123456789"}},
      {"emailOrMobile", Validator::emailOrMobile, {"a@b.cn", "15012345678"}, {"hello"}},
      {"passwordScore", Validator::passwordScore, {"abc123", "ABCdef", "abc|", "A1"}, {"abcdef", "123456", ""}},
      {"digitalVerifyCode", Validator::digitalVerifyCode, {"012345"}, {"12345", "1234567", "12345a"}},
      {"url",
       Validator::url,
       {"https://www.example.com", "http://1.2.3.4:8080/path?q=1", "https://example.com/caf\xc3\xa9"},
       {"ftp://example.com", "https://example", "https://example.com/\xe4\xb8\xad"}},
      {"ip", Validator::ip, {"0.0.0.0", "255.255.255.255", "10.0.0.1"}, {"256.1.1.1", "01.2.3.4", "1.2.3", "::1"}},
      {"ipV6", Validator::ipV6, {"::1", "[::1]", "fe80::1", "::ffff:1.2.3.4"}, {"1.2.3.4", "[]", "", "gggg::1", "[::1"}},
      {"ipAny", Validator::ipAny, {"1.2.3.4", "::1"}, {"localhost"}},
  };
  for (const auto& c : cases) {
    for (const auto& text : c.pass) EXPECT_TRUE(c.check(text)) << c.name << ": " << text;
    for (const auto& text : c.fail) EXPECT_FALSE(c.check(text)) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace zvk::shell
