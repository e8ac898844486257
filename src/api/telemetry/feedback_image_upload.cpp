#include "api/telemetry/feedback_image_upload.h"

#include <boost/beast/version.hpp>

#include "api/api.h"
#include "api/telemetry/feedback_upload_v2.h"
#include "api/request/multipart_form.h"
#include "api/request/tls_policy.h"
#include "api/request/url.h"
#include "appdata/toasts.h"
#include "core/async/clock.h"
#include "core/util/json_parse.h"
#include "core/log/logger.h"

namespace zvk::api {

namespace {

constexpr const char* kTag = "/user/feedback/effect";
constexpr std::int64_t kRequestConnectTimeoutMs = 15000;
constexpr std::int64_t kUploadConnectTimeoutMs = 15000;
constexpr std::int64_t kUploadReceiveTimeoutMs = 30000;
constexpr std::int64_t kUploadIdleTimeoutMs = 5000;
constexpr const char* kTicketPath = "feedback/upload-ticket";
constexpr const char* kResultPath = "feedback/upload-result";
// The HTTP stack's own agent: the "/e/v2u" send is no API call and carries
// none of the client's identity.
constexpr const char* kStackAgent = BOOST_BEAST_VERSION_STRING;

core::Logger& log() { return core::Logger::get(kTag); }

Task<Json> post(std::string path, Json params, bool ignoreErrorMessage) {
  RequestOptions options;
  options.params = std::move(params);
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = ignoreErrorMessage;
  options.connectTimeout = kRequestConnectTimeoutMs;
  std::string method = "POST";
  co_return co_await Api::invokeRequest(std::move(method), std::move(path), std::move(options));
}

// The status and body of the "/e/v2u" send; the client is closed on return.
Task<HttpResponse> sendUpload(std::string url, std::string ticket, std::string fileName,
                              const core::crypto::Bytes& bytes) {
  MultipartForm form;
  form.addField("t", std::move(ticket));
  std::string contentType = MultipartForm::contentTypeFor(fileName);
  form.addFile("f", std::move(fileName), std::move(contentType), core::crypto::asText(bytes));
  auto encoded = form.encode();

  HttpClientOptions options;
  options.receiveTimeoutMs = kUploadReceiveTimeoutMs;
  options.strictStatus = false;
  options.headers = Json::object();
  options.headers["User-Agent"] = kStackAgent;
  options.headers["content-type"] = encoded.contentType;
  auto client = TlsPolicy::createHttpClient(std::move(options), kUploadConnectTimeoutMs, kUploadIdleTimeoutMs);
  std::string method = "POST";
  co_return co_await client->request(std::move(method), std::move(url), std::move(encoded.body));
}

}  // namespace

Task<std::optional<std::string>> FeedbackImageUpload::uploadPlain(core::crypto::Bytes bytes, std::string fileName) {
  try {
    std::string root = Api::getApiRootUrl();
    while (!root.empty() && root.back() == '/') root.pop_back();
    const std::string url = root + "/upload/image";
    if (!isHttpsUrl(url)) {
      log().log("_apiUploadImage, 非 HTTPS 地址，不上传图片");
      co_return std::nullopt;
    }
    if (fileName.empty()) fileName = "image.jpg";
    MultipartForm form;
    std::string contentType = MultipartForm::contentTypeFor(fileName);
    form.addFile("image_file", std::move(fileName), std::move(contentType), core::crypto::asText(bytes));
    form.addField("complete_url", "1");
    auto encoded = form.encode();
    HttpClientOptions options;
    options.strictStatus = false;
    options.headers = Api::getHttpRequestHeader();
    options.headers["content-type"] = encoded.contentType;
    auto client = TlsPolicy::createHttpClient(std::move(options), kUploadConnectTimeoutMs, kUploadIdleTimeoutMs);
    std::string method = "POST";
    const HttpResponse response = co_await client->request(std::move(method), url, std::move(encoded.body));
    const Json answer = core::parseJson(response.body);
    if (!answer.is_discarded() && answer.is_object()) {
      const Json message = answer.value("message", Json());
      if (message.is_string() && !message.get<std::string>().empty()) {
        appdata::Toasts::show(message.get<std::string>());
      }
    }
    if (response.status == 200 && !answer.is_discarded() && Api::isResponseOk(answer)) {
      const Json data = answer.value("data", Json());
      if (data.is_object() && data.value("origin", Json()).is_string()) co_return data["origin"].get<std::string>();
    }
    log().log("_apiUploadImage, 上传未成功 status=" + std::to_string(response.status));
  } catch (const std::exception& error) {
    log().log(std::string("_apiUploadImage, 异常: ") + error.what());
  }
  co_return std::nullopt;
}

std::string FeedbackImageUpload::jpgFileName(const std::optional<std::string>& name) {
  if (!name || name->empty()) return "image.jpg";
  const auto dot = name->rfind('.');
  const std::string stem = dot != std::string::npos && dot > 0 ? name->substr(0, dot) : *name;
  return stem + ".jpg";
}

Task<std::optional<std::string>> FeedbackImageUpload::upload(core::crypto::Bytes bytes,
                                                             std::optional<std::string> fileName) {
  try {
    core::crypto::Bytes payload = FeedbackUploadV2::compressUnderMaxBytes(bytes);
    std::string name;
    if (payload != bytes) {
      name = jpgFileName(fileName);
    } else {
      // An empty file name would make the part read as a plain field.
      name = fileName && !fileName->empty() ? *fileName : "image.jpg";
    }
    bytes = {};

    // The form goes out beside the sealed channels: over plain http the
    // screenshot would cross the network readable by anyone on the path.
    const std::string url = FeedbackUploadV2::buildUploadUrl(Api::getApiRootUrl());
    if (!isHttpsUrl(url)) {
      log().log("_apiUploadImageViaTicket, 非 HTTPS 地址，不上传图片");
      co_return std::nullopt;
    }

    const auto digest = FeedbackUploadV2::digestBytes(payload);
    const Json ticketAnswer =
        co_await post(kTicketPath, FeedbackUploadV2::buildTicketParams(digest.length, digest.sha256), false);
    if (!Api::isResponseOk(ticketAnswer)) {
      log().log("_apiUploadImageViaTicket, 申请票据失败");
      co_return std::nullopt;
    }
    const auto ticket = FeedbackUploadV2::parseTicket(ticketAnswer);
    if (!ticket) {
      log().log("_apiUploadImageViaTicket, 响应无 ticket");
      co_return std::nullopt;
    }

    try {
      std::string uploadTicket = *ticket;
      const HttpResponse response = co_await sendUpload(url, std::move(uploadTicket), std::move(name), payload);
      if (response.status != 200 || !FeedbackUploadV2::isUploadAccepted(core::crypto::asBytes(response.body))) {
        log().log("_apiUploadImageViaTicket, /e/v2u 未接受 status=" + std::to_string(response.status));
        co_return std::nullopt;
      }
    } catch (const HttpError& error) {
      log().log("_apiUploadImageViaTicket, /e/v2u 异常: " + error.fullText());
      co_return std::nullopt;
    }

    for (int attempt = 0; attempt < kMaxPolls; ++attempt) {
      if (attempt > 0) {
        const core::Clock::Ms interval(kPollIntervalMs);
        co_await core::Clock::current().sleep(interval);
      }
      Json resultParams = Json::object();
      resultParams["ticket"] = *ticket;
      const Json answer = co_await post(kResultPath, std::move(resultParams), true);
      if (!Api::isResponseOk(answer)) {
        log().log("_apiUploadImageViaTicket, upload-result 失败");
        co_return std::nullopt;
      }
      const auto result = FeedbackUploadV2::parseUploadResult(answer);
      if (!result) {
        log().log("_apiUploadImageViaTicket, upload-result 无 status");
        co_return std::nullopt;
      }
      if (result->status == "done") {
        if (result->url) co_return result->url;
        log().log("_apiUploadImageViaTicket, done 但无 url");
        co_return std::nullopt;
      }
      if (result->status != "pending") {
        log().log("_apiUploadImageViaTicket, upload-result 状态异常: " + result->status);
        co_return std::nullopt;
      }
    }
    log().log("_apiUploadImageViaTicket, upload-result 仍 pending");
  } catch (const std::exception& error) {
    log().log(std::string("_apiUploadImageViaTicket, 异常: ") + error.what());
  }
  co_return std::nullopt;
}

}  // namespace zvk::api
