// Endpoint bootstrap: fetches the endpoint manifests ("api.json") from the
// configured and built-in locations at once, takes the first valid one and
// updates from it the manifest locations in the system settings, the API root
// of the local data and the alternative root of the page links.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::api {

class CloudApi {
 public:
  struct BatchResult {
    std::string source;  // the URL that answered
    Json data;           // its manifest
  };
  // Where the all-failed event goes; by default nowhere.
  using AnalyticsHook = std::function<void(const std::string& event, const Json& params)>;

  // One run at a time: while a run is under way every call shares it. True
  // when a valid manifest was found. Errors of single URLs never escape;
  // settings and store failures do.
  static Task<bool> fetchAndUpdateApiUrl();
  static bool running();

  // The race of one batch ("primary", "fallback"); nullopt when every URL failed.
  static Task<std::optional<BatchResult>> fetchByUrlBatch(std::vector<std::string> urls, std::string source);
  // One manifest over https with certificate checks, through a client of its
  // own; nullopt on any failure, whose reason goes to *why when given. A
  // manifest is a few hundred bytes: a body over kManifestBodyLimit fails.
  static Task<std::optional<Json>> fetchDataByUrl(std::string url, core::CancelToken token,
                                                  std::string* why = nullptr);
  static constexpr std::size_t kManifestBodyLimit = 64 * 1024;

  // ---- pure rules (cloud_api_rules.cpp)
  // Throws std::invalid_argument when "code" is present but not a number.
  static bool isValidBootstrapPayload(const Json& manifest);
  static bool isOwnCloudFile(std::string_view url);
  static std::string normalizeCloudFileName(std::string_view name);
  static std::string extractFallbackFileNameFromTemplate(std::string_view url);
  // An http or https URL with a host.
  static bool isHttpUrl(std::string_view url);
  // Trimmed, only https URLs with a host, repeats dropped, order kept.
  static std::vector<std::string> normalizeUrls(const std::vector<std::string>& urls);
  static std::vector<std::string> buildRuntimeFallbackUrls();
  // Empty when the root is blank, not a URL or not https.
  static std::string buildRuntimeFallbackUrl(std::string_view root, std::string_view fileName);

  // ---- outcome bookkeeping
  static Task<void> markFetchSuccess(std::string source);
  // Gives the failure count after the increment.
  static Task<std::int64_t> markFetchFail();
  // Never throws; not awaited by the run.
  static Task<void> reportAllFailed();

  // ---- build configuration
  static const std::vector<std::string>& builtInFallbackUrls();
  // The second built-in entry: the manifest file name is taken from it.
  static std::string referenceManifestUrl();
  static const std::string& ipEchoUrl();
  static void setBuiltInFallbackUrls(std::vector<std::string> urls);
  static void setIpEchoUrl(std::string url);
  static void setAnalyticsHook(AnalyticsHook hook);
  // Back to the build's lists and the silent hook (tests).
  static void resetForTests();

 private:
  static Task<bool> fetchAndUpdate();
};

}  // namespace zvk::api
