// Input checks of the account forms and the rule editor; each is true when the
// whole text passes.
#pragma once

#include <string_view>

namespace zvk::shell {

class Validator {
 public:
  static bool email(std::string_view text);
  // A mainland mobile number.
  static bool mobile(std::string_view text);
  static bool emailOrMobile(std::string_view text);
  // At least two of digits, lower-case, upper-case letters and symbols.
  static bool passwordScore(std::string_view text);
  static bool digitalVerifyCode(std::string_view text);
  // An http(s) URL of a domain or a dotted IPv4 address (with a port), then
  // an optional path of Latin-1 characters.
  static bool url(std::string_view text);
  static bool ip(std::string_view text);
  // An IPv6 address, with or without brackets.
  static bool ipV6(std::string_view text);
  static bool ipAny(std::string_view text);
};

}  // namespace zvk::shell
