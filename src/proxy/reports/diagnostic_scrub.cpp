/*
 * Strips known secrets from report text by collecting those the client holds at that moment,
 * replacing each exact occurrence and then running the general scrub. The list is rebuilt on each
 * call from the current session and running configuration, so a text has to be scrubbed while the
 * configuration it mentions is still the running one. Whole configurations take a separate route
 * and are masked on a copy.
 */
#include "proxy/reports/diagnostic_scrub.h"

#include <algorithm>
#include <set>

#include "core/util/text.h"
#include "diag/sentry_privacy_scrubber.h"
#include "proxy/core_logs/config_masker.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

namespace {

void addText(std::set<std::string>& secrets, const Json& value) {
  // Empty strings stay out, because replaceAll would find one at every position.
  if (value.is_string() && !value.get<std::string>().empty()) secrets.insert(value.get<std::string>());
}

// The search resumes 10 characters on, the length of "[redacted]", so a secret such as "red" is
// not found again inside its own replacement.
void replaceAll(std::string& text, const std::string& secret) {
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) text.replace(at, secret.size(), "[redacted]");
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
  // The general scrub runs last: had it altered part of a known secret first, the exact match
  // above would miss the rest.
  return diag::SentryPrivacyScrubber::scrubText(text);
}

Json DiagnosticScrub::sanitizeConfig(const Json& config) {
  Json copy = config;
  if (copy.is_object()) ConfigMasker::sanitizeConfig(copy);
  return copy;
}

}  // namespace zvk::proxy
