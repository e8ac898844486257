// The API client: every request to the service's HTTP API goes through
// Api::invokeRequest, which picks the root, builds the client and headers,
// chooses the channel (sealed transport, legacy cipher or plain), decodes the
// answer and marks the root good or bad.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/request/http_client.h"
#include "api/roots/service_diagnosis.h"
#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::api {

struct RequestOptions {
  bool apiNeedEncrypt = true;
  std::optional<core::CancelToken> cancelToken;
  std::int64_t connectTimeout = 10000;
  Json extraHeaders;  // null: none
  bool headerRemoveToken = false;
  bool healthTelemetry = false;
  bool ignoreErrorMessage = false;
  bool ignoreOkMessage = false;
  bool needReturnRaw = false;
  Json params;  // null: none
  std::int64_t toastMessageDisplayMs = 2000;
};

// The winner of the endpoint race: its root and its "/user/app" answer body.
struct RaceWinner {
  std::string url;
  std::string data;
};

class Api {
 public:
  // ---- request entry
  // Never throws for network, status or format failures: those give the
  // shared bad-response marker.
  static Task<Json> invokeRequest(std::string method, std::string path, RequestOptions options = {});
  static bool isResponseOk(const Json& response, bool needCodeOk = true);
  static const Json& apiBadResponse();
  static std::string v2ResultBody(int code, const std::string& body);
  static void setAntiblockCapabilities(HttpClient& client, std::string_view path);

  // ---- global data (global_data.cpp)
  // The raw answer of "/user/app" (or of the renewal when renew is 1), merged
  // over the cached document for a partial fetch; nothing on failure. An answer
  // whose code is not 0 gives only {"code", "message", "_refused": true}.
  static Task<std::optional<std::string>> getGlobalData(std::string fields,
                                                        std::optional<core::CancelToken> cancelToken = {},
                                                        int renew = 0);
  static std::string getClientTimezoneHeaderValue();
  static void deepMerge(Json& target, const Json& source);
  // Set by the first successful global-data fetch; never reset.
  static inline bool apiSuccess = false;

  // ---- client identity
  static Task<void> initEnvironment();
  static std::vector<std::string> ownDeviceIds();
  static const std::string& deviceId() { return deviceId_; }
  static const std::string& userAgent() { return userAgent_; }
  static const std::string& machineGuidHash() { return machineGuidHash_; }
  // The signed-in user's token, loaded by the shell from the global data.
  static const std::string& userToken() { return userToken_; }
  static void setUserToken(std::string token) { userToken_ = std::move(token); }

  // ---- headers and client
  static Json getHttpRequestHeader();
  static std::unique_ptr<HttpClient> initHttpClient(bool slim);
  static void configureHttpClient(HttpClientOptions& options, bool slim);

  // ---- root choice and failover
  static std::string getApiRootUrl();
  static std::vector<std::string> getBaseUrlList();
  static std::string normalizeRootUrl(std::string_view url);
  static std::vector<std::string> pickRaceCandidates(std::size_t maximum);
  static std::string pickNextHealthyUrl(const std::string& failedRoot);
  static void assumeBadApiRootUrl(const std::string& root);
  static void assumeGoodApiRootUrl(const std::string& root);
  static void handleMerchantMismatch(const std::string& root);
  static void addMerchantBlacklist(const std::string& root);
  static bool isMerchantBlacklisted(const std::string& root);
  static bool isAutoSelectedUrl(const std::string& root);

  // The system setting "forcedApiUrl", empty when unset.
  static std::string forcedApiUrl();

  static const std::string& runtimeApiRootUrl() { return runtimeApiRootUrl_; }
  static void setRuntimeApiRootUrl(std::string root) { runtimeApiRootUrl_ = std::move(root); }
  static const Json& apiHostRetryMap() { return apiHostRetryMap_; }

  // The deployment's built-in default root and comma-separated root list.
  static const std::string& builtInDefaultRoot() { return defaultRoot_; }
  static void setBuiltInRoots(std::string defaultRoot, std::string listText);

  // ---- endpoint race and service diagnosis (api_race.cpp, service_diagnosis.cpp)
  // The first of at most 4 candidate roots that answers "/user/app" through an
  // encrypted channel within 6 s; nothing when none does or the token is
  // cancelled. Adopts nothing: the caller does.
  static Task<std::optional<RaceWinner>> raceProbeApiUrl(core::CancelToken token);
  // The "/user/app" answer body of the root through an encrypted channel, or
  // nothing. A budget makes it a diagnostic probe: slim client, the budget as
  // both time-outs, any non-empty answer accepted, no log lines, no blacklisting.
  static Task<std::optional<std::string>> probeWithUserApp(
      std::string root, core::CancelToken token, std::optional<std::chrono::milliseconds> diagnosticBudget = {});
  // The current root within 2.6 s, else the first alternative within 4 s (made
  // the runtime root when no root is forced). The failure result once isCurrent
  // turns false, the cancellation fires or the user or root changes meanwhile.
  static Task<ServiceDiagnosis> diagnoseService(std::function<bool()> isCurrent, core::CancelToken cancelled);

  // Forgets the process state of roots and identity (tests).
  static void resetForTests();

 private:
  static inline std::string deviceId_;
  static inline std::string userAgent_;
  static inline std::string machineGuidHash_;
  static inline std::string userToken_;
  static inline std::string runtimeApiRootUrl_;
  static inline Json apiHostRetryMap_ = Json::object();
  static inline std::set<std::string> merchantBlacklist_;
  static std::string defaultRoot_;
  static std::string rootListText_;
};

}  // namespace zvk::api
