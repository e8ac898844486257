#include "proxy/reports/diagnostic_scrub.h"

#include <algorithm>
#include <set>

#include "core/util/text.h"
#include "diag/sentry_privacy_scrubber.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

namespace {

void addText(std::set<std::string>& secrets, const Json& value) {
  if (value.is_string() && !value.get<std::string>().empty()) secrets.insert(value.get<std::string>());
}

void replaceAll(std::string& text, const std::string& secret) {
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) text.replace(at, secret.size(), "[redacted]");
}

bool maskedKey(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::set<std::string> keys{"password", "passwd", "secret", "token", "uuid", "public_key", "short_id"};
  return keys.count(key) > 0;
}

}  // namespace

std::string DiagnosticScrub::scrubAutomaticDiagnostic(std::string_view input) {
  std::set<std::string> secrets;
  addText(secrets, Json(signInToken()));
  if (ProxyService::leaseSecret()) addText(secrets, Json(*ProxyService::leaseSecret()));
  if (const auto config = ProxyService::runningConfig(); config && config->is_object()) {
    if (const auto it = config->find("outbounds"); it != config->end() && it->is_array()) {
      for (const auto& outbound : *it) {
        if (!outbound.is_object()) continue;
        for (const char* key : {"password", "uuid", "token"})
          if (const auto value = outbound.find(key); value != outbound.end()) addText(secrets, *value);
      }
    }
    if (const auto* secret = core::Tools::find(config.get(), {"experimental", "clash_api", "secret"})) addText(secrets, *secret);
  }
  std::string text(input);
  // Longest first, so a secret that contains another is replaced whole.
  std::vector<std::string> ordered(secrets.begin(), secrets.end());
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& secret : ordered) replaceAll(text, secret);
  return diag::SentryPrivacyScrubber::scrubText(text);
}

Json DiagnosticScrub::sanitizeConfig(const Json& config) {
  if (config.is_array()) {
    Json out = Json::array();
    for (const auto& item : config) out.push_back(sanitizeConfig(item));
    return out;
  }
  if (!config.is_object()) return config;
  Json out = Json::object();
  for (const auto& [key, value] : config.items()) out[key] = maskedKey(key) ? Json("***") : sanitizeConfig(value);
  return out;
}

}  // namespace zvk::proxy
