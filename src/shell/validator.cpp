#include "shell/validator.h"

#include <boost/asio/ip/address_v6.hpp>
#include <string>

#include "core/util/regex.h"

namespace zvk::shell {

namespace {
// A text the matcher refuses (no valid UTF-8) passes no check.
bool matches(std::string_view text, const core::Regex& regex) {
  try {
    return regex.search(text);
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

bool Validator::email(std::string_view text) {
  static const core::Regex pattern(R"(^\w+([\-\+\.]\w+)*@\w+([\-\.]\w+)*\.\w+([\-\.]\w+)*$)");
  return matches(text, pattern);
}

bool Validator::mobile(std::string_view text) {
  static const core::Regex pattern(R"(^1[3456789][0-9]{9}$)");
  return matches(text, pattern);
}

bool Validator::emailOrMobile(std::string_view text) { return email(text) || mobile(text); }

bool Validator::passwordScore(std::string_view text) {
  static const core::Regex classes[] = {core::Regex("[0-9]+"), core::Regex("[a-z]+"), core::Regex("[A-Z]+"),
                                       core::Regex(R"([_|\-|+|=|*|!|@|#|$|%|^|&|(|)|.|,|\?|\[|\]|\/|<|>]+)")};
  int found = 0;
  for (const auto& pattern : classes) found += matches(text, pattern) ? 1 : 0;
  return found >= 2;
}

bool Validator::digitalVerifyCode(std::string_view text) {
  static const core::Regex pattern(R"(^([0-9]{6})$)");
  return matches(text, pattern);
}

bool Validator::url(std::string_view text) {
  static const core::Regex pattern(R"(^https?:\/\/((([a-zA-Z0-9\-]+\.)+([a-zA-Z]{2,4}))|((\d{1,3}\.){3}\d{1,3}(:\d{1,5})?))\/?[\x{0}-\x{ff}]*$)");
  return matches(text, pattern);
}

bool Validator::ip(std::string_view text) {
  static const core::Regex pattern(R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)");
  return matches(text, pattern);
}

bool Validator::ipV6(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.find(':') == std::string_view::npos) return false;
  boost::system::error_code error;
  boost::asio::ip::make_address_v6(std::string(text), error);
  return !error;
}

bool Validator::ipAny(std::string_view text) { return ip(text) || ipV6(text); }

}  // namespace zvk::shell
