// Api::invokeRequest: the one door to the service's HTTP API.
#include "api/api.h"
#include "api/global_data/home_load_status.h"
#include "api/identity/build_identity.h"
#include "api/request/app_transport_v2.h"
#include "api/request/encrypted_channels.h"
#include "api/request/url.h"
#include "appdata/app_data.h"
#include "appdata/toasts.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/transport/utf8.h"
#include "core/transport/v2_error.h"
#include "core/util/json_fields.h"
#include "core/util/json_parse.h"
#include "core/util/tools.h"
#include "diag/net_diagnostic_log.h"
#include "diag/sentry_privacy_scrubber.h"
#include "psox/android_antiblock.h"

namespace zvk::api {

namespace {

constexpr const char* kClientLogPath = "/user/client-log";
constexpr const char* kNetworkError = "网络异常，请稍后重试";
constexpr const char* kServerError = "服务器开小差了，请稍后重试";

// Raised for a request that must not go out in clear text.
class PlainRootRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool cancelled(const RequestOptions& options) { return options.cancelToken && options.cancelToken->cancelled(); }

std::string scrubbedJson(const Json& value) { return diag::SentryPrivacyScrubber::scrubLogValue(value).dump(); }

std::string text(const Json& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return core::field::textOf(*it);
}

std::optional<std::int64_t> intCode(const Json& answer) {
  try {
    if (!answer.is_object() || !answer.contains("code")) return std::nullopt;
    return core::Tools::getIntValue(answer, {"code"});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json http520Report(const std::string& path, const std::string& base, const std::string& error) {
  const Json node = appdata::AppData::selectedNode();
  const std::string nodeId = text(node, "node_id");
  const std::string serverIp = text(node, "server_ip");
  const std::string proxyMode = text(appdata::AppData::localData, "selectedProxyMode");
  const std::string state = appdata::proxyConnectionStateText(appdata::AppData::connectionState());
  return Json{{"type", "http_520"},
              {"reason", "http_520"},
              {"tags",
               {{"platform", "windows"},
                {"failure_reason", "http_520"},
                {"path", path},
                {"node_id", nodeId},
                {"server_ip", serverIp},
                {"proxy_mode", proxyMode}}},
              {"context",
               {{"platform", "windows"},
                {"app_version", appdata::AppData::appVersion},
                {"url", base},
                {"path", path},
                {"error", error},
                {"connection_state", state},
                {"node_id", nodeId},
                {"node_name", text(node, "name")},
                {"server_ip", serverIp},
                {"proxy_mode", proxyMode}}}};
}

Task<void> sendReport(Json report) {
  RequestOptions options;
  options.params = std::move(report);
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  std::string method = "POST";
  std::string path = kClientLogPath;
  co_await Api::invokeRequest(std::move(method), std::move(path), std::move(options));
}

}  // namespace

const Json& Api::apiBadResponse() {
  static const Json marker = Json{{"_api_bad_response", true}};
  return marker;
}

bool Api::isResponseOk(const Json& response, bool needCodeOk) {
  try {
    if (core::Tools::getBoolValue(response, {"_api_bad_response"})) return false;
  } catch (const std::exception&) {
  }
  if (!needCodeOk) return true;
  try {
    return core::Tools::getIntValue(response, {"code"}) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Api::v2ResultBody(int code, const std::string& body) {
  static const std::string processing = Json{{"code", 50003}, {"message", "订单正在处理，请到订单列表查看结果"}}.dump();
  static const std::string refused = Json{{"code", 1}, {"message", "请求无效，请重试"}}.dump();
  if (code == 6) return processing;
  if (code == 5) return refused;
  return body;
}

void Api::setAntiblockCapabilities(HttpClient& client, std::string_view path) {
  if (psox::AndroidAntiblock::declaresCapabilities(path)) client.options().headers["X-ZVK-Caps"] = "reality,reality_only";
}

Task<Json> Api::invokeRequest(std::string method, std::string path, RequestOptions options) {
  if (cancelled(options)) co_return apiBadResponse();
  Json params = options.params;
  if (path == kClientLogPath && params.is_object() && BuildIdentity::current() && BuildIdentity::current()->commit) {
    params = BuildIdentity::current()->stampUploader(params);
  }
  const bool health = options.healthTelemetry;
  const bool reportsHome = method == "GET" && path == "/user/app" && !health;
  auto client = initHttpClient(health);
  auto& log = core::Logger::get("[API][" + method + "] " + path);
  const std::string base = client->options().baseUrl;
  const bool feedback = path == "/user/feedback/submit" ||
                        (path == kClientLogPath && params.is_object() && params.value("type", Json()) == "feedback_diag");
  const bool declares = psox::AndroidAntiblock::declaresCapabilities(path);

  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  try {
    auto& headers = client->options().headers;
    client->options().connectTimeoutMs = options.connectTimeout;
    if (options.extraHeaders.is_object()) {
      for (const auto& [name, value] : options.extraHeaders.items()) headers[name] = value;
    }
    setAntiblockCapabilities(*client, path);
    if (options.headerRemoveToken) headers.erase("X-Client-Token");
    if (deviceId_.empty()) {
      co_await initEnvironment();
      headers["X-Client-Device-Id"] = deviceId_;
      headers["User-Agent"] = userAgent_;
      if (!machineGuidHash_.empty() && !health) headers["X-Client-Machine-Guid"] = machineGuidHash_;
    }
    if (cancelled(options)) co_return apiBadResponse();
    if (!health && !feedback) {
      const bool antiblockReport = path == kClientLogPath && params.is_object() && params.contains("context") &&
                                   params["context"].is_object() && params["context"].contains("antiblock");
      if (!antiblockReport) {
        log.log("请求参数: " + (params.is_object() ? diag::SentryPrivacyScrubber::scrubRequestParams(params).dump()
                                                    : params.is_null() ? std::string("无") : std::string("[复杂对象]")));
      }
    }

    // The scheme is matched as the client reads it ("HTTP://" is plain too).
    const auto parsedBase = Url::parse(base);
    const bool plainRoot = parsedBase && !parsedBase->secure();
    std::shared_ptr<core::V2Client> transport;
    if (options.apiNeedEncrypt) transport = co_await AppTransportV2::active();
    if (transport) {
      response = co_await sendSealed(*transport, *client, method, path, params, options.cancelToken);
    } else if (plainRoot) {
      throw PlainRootRefused("明文 http 入口只走加密传输，拒绝发送: " + base);
    } else if (options.apiNeedEncrypt) {
      response = co_await sendLegacy(*client, method, path, params, options.cancelToken);
    } else if (method == "GET") {
      const Json query = params.is_object() ? params : Json::object();
      response = co_await client->get(path, query, options.cancelToken);
      response->body = core::decodeUtf8Lossy(response->body);
    } else if (method == "POST") {
      if (params.is_object() || params.is_null()) {
        const Json form = params.is_object() ? params : Json::object();
        response = co_await client->postForm(path, form, options.cancelToken);
      } else {
        std::string post = "POST";
        std::string body = params.is_string() ? params.get<std::string>() : params.dump();
        response = co_await client->request(post, path, body, options.cancelToken);
      }
      response->body = core::decodeUtf8Lossy(response->body);
    } else {
      throw HttpError(HttpError::Kind::protocol, "unsupported method: " + method);
    }
    if (cancelled(options)) co_return apiBadResponse();
    if (!health && !feedback && !declares && method == "POST") {
      // Scrubbed by key where the answer is JSON: a short token or a node
      // password matches none of the text patterns.
      const Json decoded = core::parseJson(response->body);
      log.log("请求返回: " + (decoded.is_discarded() ? diag::SentryPrivacyScrubber::scrubText(response->body)
                                                     : scrubbedJson(decoded)));
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    if (health || cancelled(options)) co_return apiBadResponse();
    std::string message;      // the error's text
    std::string httpMessage;  // an HTTP client error's own message
    std::string location;
    int status = 0;
    bool isHttp = false;
    std::optional<std::int64_t> homeCode;
    try {
      std::rethrow_exception(failure);
    } catch (const HttpError& e) {
      isHttp = true;
      message = failureText(e);
      httpMessage = e.what();
      status = e.status();
      if (status != 0) homeCode = status;
      if (e.response()) location = diag::SentryPrivacyScrubber::scrubUrl(e.response()->header("location"));
    } catch (const core::V2TransportFailure& e) {
      message = failureText(e);
      if (e.word().starts_with("http ")) {
        try {
          homeCode = std::stoll(e.word().substr(5));
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown error";
    }
    log.log("请求异常: " + diag::SentryPrivacyScrubber::scrubText(message));
    if (reportsHome) HomeLoadStatus::instance().recordFailure(homeCode);
    std::optional<std::string> extra;
    if (isHttp && status >= 300 && status <= 399) {
      log.log("接口返回 " + std::to_string(status) + ", location=" + location);
      extra = "重定向到: " + location;
    }
    diag::NetDiagnosticLog::logRequestError(method, path, base, message,
                                            status >= 1 ? std::optional<int>(status) : std::nullopt, extra);
    if (isHttp && status == 520 && path != kClientLogPath) {
      core::spawnDetached(co_await asio::this_coro::executor,
                          sendReport(http520Report(path, base, httpMessage.empty() ? message : httpMessage)));
    }
    if (!options.ignoreErrorMessage) appdata::Toasts::show(kNetworkError, 2000);
    assumeBadApiRootUrl(base);
    co_return apiBadResponse();
  }

  if (response->status != 200) {
    if (health) co_return apiBadResponse();
    if (reportsHome) HomeLoadStatus::instance().recordFailure(response->status);
    log.log("接口返回非200: " + std::to_string(response->status));
    diag::NetDiagnosticLog::logRequestError(method, path, base, std::nullopt, response->status, "非200状态码");
    if (!options.ignoreErrorMessage) appdata::Toasts::show(kNetworkError, 2000);
    assumeBadApiRootUrl(base);
    co_return apiBadResponse();
  }

  const auto& body = response->body;
  Json answer = core::parseJson(body);
  if (answer.is_discarded() || !(answer.is_object() || answer.is_null())) {
    if (health) co_return apiBadResponse();
    if (reportsHome) HomeLoadStatus::instance().recordFailure();
    const std::string scrubbed = diag::SentryPrivacyScrubber::scrubText(body);
    log.log("接口返回非json: " + scrubbed);
    diag::NetDiagnosticLog::logRequestError(
        method, path, base, "返回非JSON: " + (scrubbed.size() > 200 ? scrubbed.substr(0, 200) : scrubbed));
    if (!options.ignoreErrorMessage) appdata::Toasts::show(kServerError, 2000);
    assumeBadApiRootUrl(base);
    co_return apiBadResponse();
  }
  if (answer.is_null()) {
    if (reportsHome) HomeLoadStatus::instance().recordFailure();
    if (!health) assumeBadApiRootUrl(base);
    co_return apiBadResponse();
  }
  if (health) co_return answer;
  if (reportsHome) {
    const Json fields = params.is_object() ? params.value("fields", Json()) : Json();
    HomeLoadStatus::instance().recordResponse(answer, fields.is_string() ? fields.get<std::string>() : "");
  }
  if (intCode(answer) == 30018) {
    const bool autoSelected = isAutoSelectedUrl(base);
    handleMerchantMismatch(base);
    if (autoSelected) co_return apiBadResponse();
    log.log("商户ID不匹配(30018)：手填/默认地址，仅提醒不拉黑");
  }
  const Json message = answer.value("message", Json());
  const bool codeZero = answer.contains("code") && answer["code"] == 0;
  if (message.is_string() && !message.get<std::string>().empty() && !(options.ignoreOkMessage && codeZero) &&
      !(options.ignoreErrorMessage && !codeZero)) {
    appdata::Toasts::show(message.get<std::string>(), options.toastMessageDisplayMs);
  }
  if (options.needReturnRaw) answer["_api_raw_response"] = body;
  assumeGoodApiRootUrl(base);
  co_return answer;
}

}  // namespace zvk::api
