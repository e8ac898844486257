// The bootstrap run: the primary batch (configured locations and the current
// roots), the built-in fallback batch, the settings it keeps and the all-failed
// report.
#include "api/roots/cloud_api.h"

#include "api/api.h"
#include "api/build_values.h"
#include "api/request/http_client.h"
#include "api/request/tls_policy.h"
#include "api/request/url.h"
#include "api/roots/http_race.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/shared_pending.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/transport/utf8.h"
#include "core/util/json_parse.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "diag/net_diagnostic_log.h"
#include "diag/sentry_privacy_scrubber.h"

namespace zvk::api {

namespace {

core::Logger& log() { return core::Logger::get("/common/CloudApi"); }

std::vector<std::string> configuredFallbackUrls() {
  std::vector<std::string> urls;
  for (const char* const* url = build_values::kFallbackUrls; *url != nullptr; ++url) urls.emplace_back(*url);
  return urls;
}

struct State {
  core::SharedPending<bool> run;
  std::vector<std::string> fallbackUrls = configuredFallbackUrls();
  std::string ipEchoUrl = build_values::kIpEchoUrl;
  CloudApi::AnalyticsHook analyticsHook;
};

State& state() {
  static State instance;
  return instance;
}

// The manifest locations: setting, then the manifest key that may replace it.
constexpr std::pair<const char*, const char*> kLocations[] = {
    {"cloudApiUrl", "cloud_url"}, {"cloudApiUrlF1", "cloud_url_f1"}, {"cloudApiUrlF2", "cloud_url_f2"}};

std::string systemText(const char* key) {
  const auto value = core::Settings::getSystem(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t failCount() {
  const auto value = core::Settings::getSystem("cloudApiFailCount");
  return value.is_number() ? value.get<std::int64_t>() : 0;
}

std::string textAt(const Json& map, const core::KeyPath& path) {
  return map.is_object() ? core::Tools::getStringValue(map, path) : std::string();
}

// The first characters (not bytes) of a UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
  }
  return text;
}

Task<std::optional<CloudApi::BatchResult>> attempt(std::string source, std::string url, core::CancelToken token) {
  std::string why;
  auto manifest = co_await CloudApi::fetchDataByUrl(url, token, &why);
  if (token.cancelled()) co_return std::nullopt;
  // A manifest whose code is no number throws here: the race counts it as a
  // failed attempt, without a diagnostic line.
  const bool valid = manifest && CloudApi::isValidBootstrapPayload(*manifest);
  if (manifest && !valid) why = "清单内容无效";
  diag::NetDiagnosticLog::logCloudApiFetch(source, url, valid, valid ? "命中有效配置" : "候选无效: " + why);
  if (!valid) co_return std::nullopt;
  co_return CloudApi::BatchResult{std::move(url), std::move(*manifest)};
}

Task<std::string> publicIp() {
  HttpClientOptions options;
  options.receiveTimeoutMs = 3000;
  options.strictStatus = false;
  auto client = TlsPolicy::createHttpClient(std::move(options), 3000);
  try {
    const auto response = co_await client->request("GET", state().ipEchoUrl);
    client->close();
    if (response.status != 200) co_return std::string();
    const auto body = core::parseJson(response.body);
    co_return core::text::trim(textAt(body, {"ip"}));
  } catch (const std::exception&) {
    co_return std::string();
  }
}

}  // namespace

Task<bool> CloudApi::fetchAndUpdateApiUrl() {
  co_return co_await state().run.run([] { return fetchAndUpdate(); });
}

bool CloudApi::running() { return state().run.pending(); }

Task<bool> CloudApi::fetchAndUpdate() {
  // A root switch by the race or the failover while manifests are fetched wins.
  const auto rootBefore = textAt(appdata::AppData::localData, {"apiRootUrl"});
  const auto runtimeBefore = Api::runtimeApiRootUrl();

  std::string stored[std::size(kLocations)];
  std::vector<std::string> primary;
  for (std::size_t i = 0; i < std::size(kLocations); ++i) {
    stored[i] = systemText(kLocations[i].first);
    // Plain-http locations are dropped with the other unusable ones when the batch is normalised.
    if (isOwnCloudFile(stored[i])) primary.push_back(stored[i]);
  }
  for (auto& url : buildRuntimeFallbackUrls()) primary.push_back(std::move(url));

  auto result = co_await fetchByUrlBatch(primary, "primary");
  if (!result) {
    log().log("主批次获取失败，尝试兜底批次...");
    diag::NetDiagnosticLog::logCloudApiFetch("primary", core::text::join(primary, ", "), false,
                                             "主批次全部失败，尝试兜底批次");
    result = co_await fetchByUrlBatch(builtInFallbackUrls(), "fallback");
  }
  if (!result) {
    const auto count = co_await markFetchFail();
    log().log("全部获取失败，放弃.");
    diag::NetDiagnosticLog::logCloudApiAllFailed(static_cast<long>(count));
    core::spawnDetached(co_await asio::this_coro::executor, reportAllFailed());
    co_return false;
  }

  co_await markFetchSuccess(result->source);
  log().log("云台配置获取成功");
  diag::NetDiagnosticLog::logCloudApiFetch("result", result->source, true);

  const Json& data = result->data["data"];
  for (std::size_t i = 0; i < std::size(kLocations); ++i) {
    const auto& [setting, key] = kLocations[i];
    const auto value = textAt(data, {key});
    if (value.empty() || value == stored[i] || !isOwnCloudFile(value)) continue;
    if (!isHttpsUrl(value)) {
      log().log("跳过非HTTPS地址: " + value);
      continue;
    }
    co_await core::Settings::setSystem(setting, value);
  }

  if (textAt(appdata::AppData::localData, {"apiRootUrl"}) != rootBefore || Api::runtimeApiRootUrl() != runtimeBefore) {
    log().log("引导期间API入口已切换，保留当前入口");
    co_return true;
  }
  const auto root = data.contains("api_url1") ? textAt(data, {"api_url1"}) : rootBefore;
  const auto alt =
      data.contains("api_url2") ? textAt(data, {"api_url2"}) : textAt(appdata::AppData::pageLinkData, {"api_alt"});
  if (!root.empty()) {
    if (!appdata::AppData::localData.is_object()) appdata::AppData::localData = Json::object();
    appdata::AppData::localData["apiRootUrl"] = root;
  }
  if (!alt.empty()) {
    if (!appdata::AppData::pageLinkData.is_object()) appdata::AppData::pageLinkData = Json::object();
    appdata::AppData::pageLinkData["api_alt"] = alt;
  }
  co_return true;
}

Task<std::optional<CloudApi::BatchResult>> CloudApi::fetchByUrlBatch(std::vector<std::string> urls,
                                                                     std::string source) {
  auto candidates = normalizeUrls(urls);
  if (candidates.empty()) {
    log().log("批次(" + source + ")无可用候选URL，跳过.");
    co_return std::nullopt;
  }
  log().log("批次(" + source + ")并发请求，候选数量: " + std::to_string(candidates.size()));
  RaceProbe<BatchResult> probe = [source](std::string url, core::CancelToken token) {
    return attempt(source, std::move(url), std::move(token));
  };
  co_return co_await firstHttpSuccess<BatchResult>(std::move(candidates), std::move(probe));
}

Task<std::optional<Json>> CloudApi::fetchDataByUrl(std::string url, core::CancelToken token, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<Json> {
    log().log(reason);
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!isHttpsUrl(url)) co_return fail("跳过非HTTPS地址: " + url);
  HttpClientOptions options;
  options.receiveTimeoutMs = 3000;
  options.strictStatus = false;
  options.maxBodyBytes = kManifestBodyLimit;
  auto client = TlsPolicy::createHttpClient(std::move(options), 2000);
  HttpResponse response;
  try {
    response = co_await client->request("GET", url, {}, token);
  } catch (const HttpError& error) {
    client->close();
    if (token.cancelled()) co_return std::nullopt;
    co_return fail("云台请求失败 (" + error.cause() + "): " + diag::SentryPrivacyScrubber::scrubText(error.fullText()));
  } catch (const std::exception& error) {
    client->close();
    if (token.cancelled()) co_return std::nullopt;
    co_return fail(std::string("云台请求失败: ") + error.what());
  }
  client->close();
  if (token.cancelled()) co_return std::nullopt;
  if (response.status != 200) co_return fail("接口返回非200: " + std::to_string(response.status));
  auto manifest = core::parseJson(core::decodeUtf8Lossy(response.body));
  if (!manifest.is_object()) co_return fail("云台返回非 JSON");
  co_return manifest;
}

Task<void> CloudApi::markFetchSuccess(std::string source) {
  co_await core::Settings::setSystem("cloudApiLastOkAt", core::Clock::current().wallMs());
  co_await core::Settings::setSystem("cloudApiLastSource", std::move(source));
  co_await core::Settings::setSystem("cloudApiFailCount", 0);
}

Task<std::int64_t> CloudApi::markFetchFail() {
  const auto count = failCount() + 1;
  co_await core::Settings::setSystem("cloudApiFailCount", count);
  co_return count;
}

Task<void> CloudApi::reportAllFailed() {
  try {
    const auto& local = appdata::AppData::localData;
    auto userId = textAt(local, {"user", "user_id"});
    if (userId.empty()) userId = "0";
    const auto email = firstCharacters(textAt(local, {"user", "email"}), 100);
    const auto ip = co_await publicIp();
    const auto count = failCount();
    const Json event = {{"user_id_val", userId},
                        {"user_email", email},
                        {"local_ip", ip},
                        {"fail_count", count},
                        {"platform", "desktop"}};
    if (state().analyticsHook) state().analyticsHook("cloud_api_all_failed", event);
    log().log("Firebase Analytics 上报 cloud_api_all_failed: fail_count=" + std::to_string(count));
  } catch (const std::exception& error) {
    log().log(std::string("Firebase Analytics 上报失败: ") + error.what());
  }
}

const std::vector<std::string>& CloudApi::builtInFallbackUrls() { return state().fallbackUrls; }

std::string CloudApi::referenceManifestUrl() {
  const auto& urls = builtInFallbackUrls();
  return urls.size() > 1 ? urls[1] : std::string();
}

const std::string& CloudApi::ipEchoUrl() { return state().ipEchoUrl; }

void CloudApi::setBuiltInFallbackUrls(std::vector<std::string> urls) { state().fallbackUrls = std::move(urls); }

void CloudApi::setIpEchoUrl(std::string url) { state().ipEchoUrl = std::move(url); }

void CloudApi::setAnalyticsHook(AnalyticsHook hook) { state().analyticsHook = std::move(hook); }

void CloudApi::resetForTests() {
  state().fallbackUrls = configuredFallbackUrls();
  state().ipEchoUrl = build_values::kIpEchoUrl;
  state().analyticsHook = nullptr;
}

}  // namespace zvk::api
