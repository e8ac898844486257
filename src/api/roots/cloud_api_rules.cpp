// The bootstrap's pure rules: manifest validation, the manifest file-name
// rule, URL normalisation and the runtime fallback locations.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "api/roots/cloud_api.h"
#include "api/request/url.h"
#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

core::Logger& log() { return core::Logger::get("/common/CloudApi"); }

// The URL's path without query or fragment; nullopt when it is no http(s) URL.
std::optional<std::string> pathOf(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  auto path = parsed->target;
  path = path.substr(0, path.find('?'));
  return path;
}

constexpr const char* kEndpointKeys[] = {"cloud_url", "cloud_url_f1", "cloud_url_f2", "api_url1", "api_url2"};

}  // namespace

bool CloudApi::isValidBootstrapPayload(const Json& manifest) {
  if (manifest.is_null()) return false;
  if (!manifest.is_object()) return false;
  if (auto code = manifest.find("code"); code != manifest.end()) {
    if (code->is_null()) return false;
    if (!code->is_number()) throw std::invalid_argument("manifest code is not a number");
    if (std::trunc(code->get<double>()) != 0) return false;
  }
  auto data = manifest.find("data");
  if (data == manifest.end() || !data->is_object()) return false;
  bool any = false;
  for (const char* key : kEndpointKeys) {
    const auto value = core::field::text(*data, key);
    if (value.empty()) continue;
    if (!isHttpUrl(value)) return false;
    any = true;
  }
  return any;
}

std::string CloudApi::normalizeCloudFileName(std::string_view name) {
  auto text = core::text::trim(name);
  return text == "api-1001zvk.json" ? "api.json" : text;
}

std::string CloudApi::extractFallbackFileNameFromTemplate(std::string_view url) {
  const auto text = core::text::trim(url);
  if (text.empty()) return {};
  const auto path = pathOf(text);
  if (!path || path->empty()) return {};
  if (const auto at = path->rfind("/s3c/"); at != std::string::npos) {
    auto after = path->substr(at + 5);
    if (!after.empty()) return after;
  }
  const auto slash = path->rfind('/');
  return slash == std::string::npos ? *path : path->substr(slash + 1);
}

bool CloudApi::isOwnCloudFile(std::string_view url) {
  if (core::text::trim(url).empty()) return true;
  const auto reference = referenceManifestUrl();
  if (reference.find('{') != std::string::npos) return true;
  const auto expected = normalizeCloudFileName(extractFallbackFileNameFromTemplate(reference));
  if (expected.empty()) return true;
  return normalizeCloudFileName(extractFallbackFileNameFromTemplate(url)) == expected;
}

bool CloudApi::isHttpUrl(std::string_view url) { return Url::parse(url).has_value(); }


std::vector<std::string> CloudApi::normalizeUrls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const auto& entry : urls) {
    auto url = core::text::trim(entry);
    if (url.empty()) continue;
    if (!isHttpUrl(url)) {
      log().log("跳过非法URL: " + url);
      continue;
    }
    // Manifests decide where the API lives, so they travel only over verified TLS.
    if (!isHttpsUrl(url)) {
      log().log("跳过非HTTPS地址: " + url);
      continue;
    }
    if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(std::move(url));
  }
  return out;
}

std::string CloudApi::buildRuntimeFallbackUrl(std::string_view root, std::string_view fileName) {
  auto text = core::text::trim(root);
  if (text.empty() || !isHttpUrl(text)) return {};
  if (!isHttpsUrl(text)) {
    log().log("跳过非HTTPS地址: " + text);
    return {};
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return {};
  return text + "/s3c/" + std::string(fileName);
}

std::vector<std::string> CloudApi::buildRuntimeFallbackUrls() {
  auto fileName = extractFallbackFileNameFromTemplate(referenceManifestUrl());
  if (fileName.empty()) fileName = "api.json";
  std::vector<std::string> out;
  const std::pair<const Json*, const char*> roots[] = {{&appdata::AppData::localData, "apiRootUrl"},
                                                       {&appdata::AppData::pageLinkData, "api_alt"}};
  for (const auto& [map, key] : roots) {
    const auto root = map->is_object() ? core::field::text(*map, key) : std::string();
    if (auto url = buildRuntimeFallbackUrl(root, fileName); !url.empty()) out.push_back(std::move(url));
  }
  return out;
}

}  // namespace zvk::api
