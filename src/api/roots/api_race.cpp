// The endpoint race: candidate roots probed with "/user/app" through the
// encrypted channels at once, the first real answer kept.
#include <chrono>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "api/request/encrypted_channels.h"
#include "api/request/url.h"
#include "api/roots/http_race.h"
#include "core/log/logger.h"
#include "core/transport/utf8.h"
#include "core/util/json_parse.h"
#include "core/util/tools.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::api {

namespace {

using namespace std::chrono_literals;

constexpr auto kRaceTimeout = 6s;
constexpr auto kProbeTimeout = 5s;
constexpr std::size_t kRaceCandidates = 4;
constexpr std::size_t kShortestRaceAnswer = 100;

core::Logger& log() { return core::Logger::get("/common/Api"); }

// Length as the service counts it: UTF-16 code units of valid UTF-8.
std::size_t textLength(std::string_view text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

std::optional<std::int64_t> answerCode(const Json& answer) {
  try {
    return core::Tools::getIntValue(answer, {"code"});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Task<std::optional<std::string>> Api::probeWithUserApp(std::string root, core::CancelToken token,
                                                       std::optional<std::chrono::milliseconds> diagnosticBudget) {
  const bool diagnostic = diagnosticBudget.has_value();
  auto note = [diagnostic](const std::string& message) {
    if (!diagnostic) log().log(message);
  };
  if (token.cancelled()) co_return std::nullopt;
  root = normalizeRootUrl(root);
  if (deviceId_.empty()) co_await initEnvironment();

  auto client = initHttpClient(diagnostic);
  auto& options = client->options();
  options.baseUrl = root;
  const std::int64_t budgetMs = (diagnostic ? *diagnosticBudget : std::chrono::milliseconds(kProbeTimeout)).count();
  options.connectTimeoutMs = budgetMs;
  options.receiveTimeoutMs = budgetMs;
  // Statuses are judged below, not raised by the client.
  options.strictStatus = false;
  options.headers["X-Client-Timezone"] = getClientTimezoneHeaderValue();
  setAntiblockCapabilities(*client, "/user/app");
  const Json params = {{"connected", 0},
                       {"force_load", diagnostic ? 1 : 0},
                       {"fields", diagnostic ? "app_image_text_data" : ""}};

  std::optional<HttpResponse> response;
  std::optional<core::CancelToken> cancel = token;
  try {
    std::string method = "GET";
    std::string path = "/user/app";
    auto transport = co_await AppTransportV2::active();
    if (transport) {
      response = co_await sendSealed(*transport, *client, method, path, params, cancel);
    } else if (!isHttpsUrl(root)) {
      // Like every request, a plain http root is reached only through the transport.
      throw HttpError(HttpError::Kind::badUrl, "明文 http 入口只走加密传输: " + root);
    } else {
      response = co_await sendLegacy(*client, method, path, params, cancel);
    }
  } catch (const std::exception& error) {
    if (!token.cancelled()) note(std::string("竞速请求失败: ") + diag::SentryPrivacyScrubber::scrubText(failureText(error)));
  }
  client->close();
  if (!response || token.cancelled()) co_return std::nullopt;

  if (response->status != 200) {
    note("竞速 HTTP " + std::to_string(response->status));
    co_return std::nullopt;
  }
  std::string body = core::decodeUtf8Lossy(response->body);
  const std::size_t length = textLength(body);
  if (length == 0 || (!diagnostic && length < kShortestRaceAnswer)) {
    note("竞速：响应过短 (" + std::to_string(length) + ")");
    co_return std::nullopt;
  }
  const Json answer = core::parseJson(body);
  if (!answer.is_object()) {
    note("竞速：JSON 解析失败");
    co_return std::nullopt;
  }
  if (answerCode(answer) == 30018) {
    if (!diagnostic) {
      log().log("竞速：商户ID不匹配(30018)，拉黑");
      addMerchantBlacklist(root);
    }
    co_return std::nullopt;
  }
  if (!answer.contains("data") || answer["data"].is_null()) {
    note("竞速：JSON 无 data 字段");
    co_return std::nullopt;
  }
  note("竞速：✓ (" + std::to_string(length) + " bytes)");
  co_return body;
}

Task<std::optional<RaceWinner>> Api::raceProbeApiUrl(core::CancelToken token) {
  auto candidates = pickRaceCandidates(kRaceCandidates);
  if (candidates.empty()) co_return std::nullopt;
  auto transport = co_await AppTransportV2::active();

  if (!transport) {
    RaceProbe<RaceWinner> probe = [](std::string candidate,
                                     core::CancelToken attempt) -> Task<std::optional<RaceWinner>> {
      auto body = co_await probeWithUserApp(candidate, attempt);
      if (!body) co_return std::nullopt;
      co_return RaceWinner{std::move(candidate), std::move(*body)};
    };
    co_return co_await firstHttpSuccess<RaceWinner>(std::move(candidates), std::move(probe), kRaceTimeout, token);
  }

  // The transport pings first; only the winner is asked for the data.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): each race attempt holds a copy in its frame until its task ends
  RaceProbe<std::string> ping = [transport](std::string candidate,
                                            core::CancelToken attempt) -> Task<std::optional<std::string>> {
    auto http = std::make_shared<ClientV2Http>(attempt);
    const bool alive = co_await transport->ping(candidate, http);
    if (!alive || attempt.cancelled()) co_return std::nullopt;
    co_return candidate;
  };
  auto winner = co_await firstHttpSuccess<std::string>(std::move(candidates), std::move(ping), kRaceTimeout, token);
  if (!winner || token.cancelled()) co_return std::nullopt;
  auto body = co_await probeWithUserApp(*winner, token);
  if (!body) co_return std::nullopt;
  co_return RaceWinner{std::move(*winner), std::move(*body)};
}

}  // namespace zvk::api
