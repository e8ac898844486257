// The request headers and the configured HTTP client of every API call.
#include "api/api.h"
#include "api/request/tls_policy.h"
#include "core/legacy/zvk_encrypt.h"

namespace zvk::api {

namespace {
constexpr const char* kMerchantId = "1001";
// The service's answers fit the sealed transport, which opens at most 8 MiB;
// the same answers over the plain and legacy channels get twice that, so a
// hostile root cannot make the client hold and parse tens of megabytes.
constexpr std::size_t kAnswerLimit = 16u << 20;
constexpr const char* kHardwareHeaders[] = {"X-Client-Device-Fingerprint", "X-Client-Hardware-Profile",
                                            "X-Client-MediaDrm-Id", "X-Client-Machine-Guid"};
}  // namespace

Json Api::getHttpRequestHeader() {
  Json headers = Json::object();
  headers["X-Client-Device-Id"] = deviceId_;
  headers["X-Client-Token"] = userToken_;
  headers["X-Client-Language"] = "zh_cn";
  headers["User-Agent"] = userAgent_;
  headers["X-Client-Agent-Flag"] = "";
  headers["X-Client-App-Token"] = core::Encrypt::generateAppToken();
  headers["X-Response-Type"] = "binary";
  // Fingerprint, hardware profile and MediaDrm id are always empty on this
  // platform, so they are never sent.
  if (!machineGuidHash_.empty()) headers["X-Client-Machine-Guid"] = machineGuidHash_;
  headers["X-Client-Merchant-Id"] = kMerchantId;
  return headers;
}

void Api::configureHttpClient(HttpClientOptions& options, bool slim) {
  options.baseUrl = getApiRootUrl();
  options.connectTimeoutMs = 10000;
  options.receiveTimeoutMs = 20000;
  options.headers = getHttpRequestHeader();
  options.headers["content-type"] = "application/x-www-form-urlencoded";
  options.strictStatus = true;
  options.maxBodyBytes = kAnswerLimit;
  TlsPolicy::applyToClientAdapter(options, 5000);
  if (slim) {
    for (const char* name : kHardwareHeaders) options.headers.erase(name);
  }
  options.staleRetry = !slim;
}

std::unique_ptr<HttpClient> Api::initHttpClient(bool slim) {
  HttpClientOptions options;
  configureHttpClient(options, slim);
  return std::make_unique<HttpClient>(std::move(options));
}

}  // namespace zvk::api
