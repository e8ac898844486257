#include "diag/sentry_privacy_scrubber.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::diag {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

// Word boundaries are written as ASCII look-arounds so that a token next to
// Chinese text is still found (the patterns' \b is an ASCII boundary).
const core::Regex& emailPattern() {
  static const core::Regex re(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
  return re;
}
const core::Regex& hexPattern() {
  static const core::Regex re("(?<![A-Za-z0-9_])[0-9a-fA-F]{24,}(?![A-Za-z0-9_])");
  return re;
}
const core::Regex& tokenPattern() {
  static const core::Regex re(
      "(?<![A-Za-z0-9_])(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{24,}(?![A-Za-z0-9_])");
  return re;
}

}  // namespace

bool SentryPrivacyScrubber::isSensitiveKey(std::string_view key) {
  static constexpr std::array<std::string_view, 25> kKeys = {
      "password",     "passwd",       "secret",
      "token",        "refresh_token", "access_token",
      "app_token",    "apptoken",     "x_client_token",
      "x_client_app_token", "email",  "username",
      "user_id",      "uid",          "device_id",
      "deviceid",     "x_client_device_id", "x_client_legacy_device_id",
      "machine_guid", "mediadrm_id",  "media_drm_id",
      "computer_name", "subscribe_link", "fingerprint",
      "hardware_profile"};
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return c == '-' ? '_' : std::tolower(c); });
  if (std::find(kKeys.begin(), kKeys.end(), k) != kKeys.end()) return true;
  auto has = [&](std::string_view part) { return k.find(part) != std::string::npos; };
  return has("token") || has("password") || has("device_id") || has("deviceid") ||
         (has("machine") && (has("guid") || has("id")));
}

std::string SentryPrivacyScrubber::scrubText(std::string_view text) {
  std::string out = emailPattern().replaceAll(text, kRedacted);
  out = hexPattern().replaceAll(out, kRedacted);
  return tokenPattern().replaceAll(out, kRedacted);
}

bool SentryPrivacyScrubber::isOneTimeCodeKey(std::string_view key) {
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return c == '-' ? '_' : std::tolower(c); });
  if (k == "code" || k.find("captcha") != std::string::npos) return true;
  if (!k.ends_with("code")) return false;
  for (const std::string_view kind : {"email", "mail", "sms", "mobile", "phone", "verify", "verification", "otp"}) {
    if (k.find(kind) != std::string::npos) return true;
  }
  return false;
}

Json SentryPrivacyScrubber::scrubRequestParams(const Json& params) {
  if (!params.is_object()) return scrubLogValue(params);
  Json out = Json::object();
  for (const auto& [key, item] : params.items()) {
    out[key] = isSensitiveKey(key) || isOneTimeCodeKey(key) ? Json(kRedacted) : scrubLogValue(item);
  }
  return out;
}

std::string SentryPrivacyScrubber::scrubUrl(std::string_view url) {
  std::string_view rest = url.substr(0, url.find('#'));
  std::string out;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    out = std::string(rest.substr(0, scheme + 3));
    rest.remove_prefix(scheme + 3);
    const auto authorityEnd = rest.find_first_of("/?");
    const auto at = rest.substr(0, authorityEnd).rfind('@');
    if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  }
  const auto query = rest.find('?');
  out += rest.substr(0, query);
  if (query != std::string_view::npos) {
    std::vector<std::string> pairs;
    for (auto& pair : core::text::split(rest.substr(query + 1), '&')) {
      const auto eq = pair.find('=');
      pairs.push_back(eq == std::string::npos ? pair : pair.substr(0, eq + 1) + std::string(kRedacted));
    }
    out += "?" + core::text::join(pairs, "&");
  }
  return scrubText(out);
}

Json SentryPrivacyScrubber::scrubLogValue(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = isSensitiveKey(key) ? Json(kRedacted) : scrubLogValue(item);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(scrubLogValue(item));
    return out;
  }
  if (value.is_string()) return scrubText(value.get_ref<const std::string&>());
  return value;
}

}  // namespace zvk::diag
