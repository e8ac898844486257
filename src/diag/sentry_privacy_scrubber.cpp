/*
 * Removes personal data from JSON values, free texts, URLs and whole crash-report events.
 * scrubText is the base: it repairs the bytes and then runs four patterns in turn. scrubLogValue
 * walks a JSON tree, redacts a value outright when its key is sensitive and sends the remaining
 * strings to scrubText; scrubRequestParams adds the one-time-code keys on the top level.
 * scrubEvent edits an event in place with these helpers. No state is shared except the compiled
 * patterns, which are built on first use.
 */
#include "diag/sentry_privacy_scrubber.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/transport/utf8.h"
#include "core/util/regex.h"
#include "diag/sentry/sentry_event.h"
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
  // Digits alone are enough here, while tokenPattern also asks for a letter. The look-arounds
  // refuse a run that goes on with another word character: in 0123456789abcdef01234567x the final
  // x stops the match, and tokenPattern takes the text instead.
  static const core::Regex re("(?<![A-Za-z0-9_])[0-9a-fA-F]{24,}(?![A-Za-z0-9_])");
  return re;
}
const core::Regex& tokenPattern() {
  // The two lookaheads ask for a digit and a letter in the run, so a long plain word stays.
  // Hyphens belong to the run, so a UUID of 36 characters with both is taken whole, though its
  // longest hex group has only 12.
  static const core::Regex re(
      "(?<![A-Za-z0-9_])(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{24,}(?![A-Za-z0-9_])");
  return re;
}

// The user name of a home folder: C:\Users\NAME, /home/NAME, /Users/NAME.
const core::Regex& homePattern() {
  // A name with blanks counts only up to the next separator (C:\Users\Jo Lee\x).
  static const core::Regex re(
      R"((?:(?<=[\\/]Users[\\/])|(?<=/home/))(?:[^\\/\s"':*?<>|]+(?: [^\\/\s"':*?<>|]+)*(?=[\\/])|[^\\/\s"':*?<>|]+))",
      {.caseless = true});
  return re;
}

}  // namespace

// Compares the key in lower case with hyphens as underscores, so X-Client-Token is looked up as
// x_client_token. The list matches whole keys only.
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
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // non-ASCII bytes have where char is signed.
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return c == '-' ? '_' : std::tolower(c); });
  if (std::find(kKeys.begin(), kKeys.end(), k) != kKeys.end()) return true;
  auto has = [&](std::string_view part) { return k.find(part) != std::string::npos; };
  // These substring tests catch compounds: node_password by password, machineId by machine plus
  // id. Short entries such as uid stay in the whole-key list, since as a substring uid would also
  // hit a key like fluid.
  return has("token") || has("password") || has("device_id") || has("deviceid") ||
         (has("machine") && (has("guid") || has("id")));
}

std::string SentryPrivacyScrubber::scrubText(std::string_view text) {
  // Malformed bytes would make every pattern miss: repair them first.
  const std::string repaired = core::isValidUtf8(text) ? std::string(text) : core::decodeUtf8Lossy(text);
  // The marker holds no @ and no digit, and its brackets end a run, so the later token patterns
  // cannot match what an earlier step has put in.
  std::string out = emailPattern().replaceAll(repaired, kRedacted);
  out = hexPattern().replaceAll(out, kRedacted);
  out = tokenPattern().replaceAll(out, kRedacted);
  // A name with blanks is taken only when a separator follows: in "/home/carol is full" just carol
  // goes. Without that condition the words after a path would be lost too.
  return homePattern().replaceAll(out, kRedacted);
}

bool SentryPrivacyScrubber::isOneTimeCodeKey(std::string_view key) {
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return c == '-' ? '_' : std::tolower(c); });
  if (k == "code" || k.find("captcha") != std::string::npos) return true;
  // A longer key must end in code and also contain one of the kinds below. Email-Code is read as
  // email_code and matches, while invite_code has no such kind and stays readable.
  if (!k.ends_with("code")) return false;
  for (const std::string_view kind : {"email", "mail", "sms", "mobile", "phone", "verify", "verification", "otp", "redeem"}) {
    if (k.find(kind) != std::string::npos) return true;
  }
  return false;
}

Json SentryPrivacyScrubber::scrubRequestParams(const Json& params) {
  if (!params.is_object()) return scrubLogValue(params);
  Json out = Json::object();
  for (const auto& [key, item] : params.items()) {
    // The one-time-code test applies to this level only. Nested objects go through scrubLogValue,
    // which keeps a "code" key.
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
      // A part without = is kept as a bare name: token=x&flag becomes token=[redacted]&flag.
      pairs.push_back(eq == std::string::npos ? pair : pair.substr(0, eq + 1) + std::string(kRedacted));
    }
    out += "?" + core::text::join(pairs, "&");
  }
  // The path has not been looked at so far; this pass finds an address or a long token in it.
  return scrubText(out);
}

Json SentryPrivacyScrubber::scrubLogValue(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    // The key decides first: a sensitive key hides its value whatever the type, so a number or a
    // whole subtree becomes the marker.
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

namespace {

void eraseKeys(Json& map, std::initializer_list<const char*> keys) {
  // Erasing by key throws on a JSON value that is not an object.
  if (!map.is_object()) return;
  for (const char* key : keys) map.erase(key);
}

std::string withoutQuery(const std::string& url) {
  // npos is the largest value, so min picks the mark that comes first, and the whole URL is kept
  // when neither is there.
  return url.substr(0, std::min(url.find('?'), url.find('#')));
}

}  // namespace

Json& SentryPrivacyScrubber::scrubEvent(Json& event, bool scrubUrlQuery) {
  if (!event.is_object()) return event;
  event.erase("user");
  if (auto request = event.find("request"); request != event.end() && request->is_object()) {
    (*request)["headers"] = Json::object();
    request->erase("cookies");
    // Headers and cookies go in both modes; only query_string and the URL depend on the flag.
    if (scrubUrlQuery) {
      request->erase("query_string");
      if (auto url = request->find("url"); url != request->end() && url->is_string()) {
        *url = scrubText(withoutQuery(url->get<std::string>()));
      }
    }
  }
  if (auto message = event.find("message"); message != event.end()) {
    if (message->is_string()) {
      *message = scrubText(message->get<std::string>());
    } else if (message->is_object()) {
      // A message object ends up with a formatted text in every case, an empty one if it had none.
      const auto formatted = sentry_event::text(*message, "formatted");
      (*message)["formatted"] = scrubText(formatted.value_or(""));
      message->erase("params");
    }
  }
  if (Json* list = sentry_event::mutableExceptions(event)) {
    for (auto& exception : *list) {
      if (!exception.is_object()) continue;
      if (auto value = exception.find("value"); value != exception.end() && value->is_string()) {
        *value = scrubText(value->get<std::string>());
      }
    }
  }
  if (auto crumbs = event.find("breadcrumbs"); crumbs != event.end()) {
    Json* values = crumbs->is_array() ? &*crumbs : nullptr;
    // Breadcrumbs come as a plain array or as an object with a values array. contains is asked
    // first because operator[] would insert a null for a missing key.
    if (!values && crumbs->is_object() && crumbs->contains("values") && (*crumbs)["values"].is_array()) {
      values = &(*crumbs)["values"];
    }
    if (values) {
      for (auto& crumb : *values) {
        if (!crumb.is_object()) continue;
        if (auto m = crumb.find("message"); m != crumb.end() && m->is_string()) *m = scrubText(m->get<std::string>());
        if (auto data = crumb.find("data"); data != crumb.end() && !data->is_null()) {
          // Data that is neither an object nor null is replaced by an empty object.
          Json scrubbed = scrubLogValue(data->is_object() ? *data : Json::object());
          eraseKeys(scrubbed, {"headers", "Cookies", "cookies"});
          *data = std::move(scrubbed);
        }
      }
    }
  }
  if (auto tags = event.find("tags"); tags != event.end()) {
    eraseKeys(*tags, {"user_id", "backend_device_id", "device_id", "email", "username"});
  }
  if (auto contexts = event.find("contexts"); contexts != event.end() && contexts->is_object()) {
    if (auto info = contexts->find("app_info"); info != contexts->end() && info->is_object()) {
      // Keys such as plan_name and expire_time are not sensitive to isSensitiveKey, so the loop
      // below would let them through.
      eraseKeys(*info, {"device_id", "backend_device_id", "user_id", "email", "username", "expire_time", "plan_name",
                        "user_level", "vip_time_text"});
    }
    if (auto diag = contexts->find("connection_diag"); diag != contexts->end() && diag->is_object()) {
      if (auto user = diag->find("user_info"); user != diag->end() && user->is_object()) user->erase("user_id");
    }
    for (auto& [key, value] : contexts->items()) {
      // A trace_id of 32 hex digits would match hexPattern, and redacting it would cut the event's
      // link to its trace.
      if (key != "trace") value = scrubLogValue(value);
    }
  }
  if (auto extra = event.find("extra"); extra != event.end()) *extra = scrubLogValue(*extra);
  return event;
}

Json SentryPrivacyScrubber::buildNonPiiTags(const std::string& appVersion, const std::optional<std::string>& osBuild,
                                            const std::optional<std::string>& osVersion) {
  Json tags = {{"platform", "windows"}, {"app_version", appVersion}, {"merchant_id", "1001"}};
  // An empty string counts as unknown and leaves the tag out, as a missing value does.
  if (osVersion && !osVersion->empty()) tags["os_version"] = *osVersion;
  if (osBuild && !osBuild->empty()) tags["os_build"] = *osBuild;
  return tags;
}

Json SentryPrivacyScrubber::buildAppInfoContext(bool apiRequestSuccess, const std::string& appVersion,
                                                const std::string& dataUpdateTime) {
  Json info = {{"app_version", appVersion}, {"api_request_success", apiRequestSuccess}};
  if (!dataUpdateTime.empty()) info["data_update_time"] = dataUpdateTime;
  return info;
}

}  // namespace zvk::diag
