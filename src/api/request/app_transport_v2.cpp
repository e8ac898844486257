#include "api/request/app_transport_v2.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "api/build_values.h"
#include "api/request/http_client.h"
#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/shared_pending.h"
#include "core/crypto/base64.h"
#include "core/fs/app_directories.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/transport/v2_bytes.h"
#include "core/transport/v2_envelope.h"
#include "core/util/json_parse.h"
#include "core/util/regex.h"

namespace zvk::api {

namespace {

constexpr const char* kDictFile = "tv2-dict.json";
// The agent text of the platform's plain HTTP client.
constexpr const char* kPlainAgent = "Zevkaro-http/1.0";
// A key manifest is well under a kilobyte; a sealed answer never holds more
// than the decoder may give out, plus its envelope and padding.
constexpr std::size_t kManifestBodyLimit = 64 * 1024;
constexpr std::size_t kSealedBodyLimit = core::kV2BodyLimit + 64 * 1024;

core::Logger& log() { return core::Logger::get("/common/AppTransportV2"); }

struct TransportState {
  TransportBuildValues values = TransportBuildValues::compiled();
  std::shared_ptr<core::V2Client> client;
  std::exception_ptr initError;
  core::SharedPending<std::shared_ptr<core::V2Client>> initPending;
  Json dictMeta = Json{{"at", 0}, {"ok", false}};
};

TransportState& state() {
  static TransportState s;
  return s;
}

}  // namespace

TransportBuildValues TransportBuildValues::compiled() {
  return {build_values::kTransportManifest, build_values::kTransportRootPublic, "1001"};
}

void AppTransportV2::setBuildValues(TransportBuildValues values) {
  state().values = std::move(values);
  resetForTests();
}

void AppTransportV2::resetForTests() {
  auto& s = state();
  s.client.reset();
  s.initError = nullptr;
  s.dictMeta = Json{{"at", 0}, {"ok", false}};
}

const Json& AppTransportV2::dictMeta() { return state().dictMeta; }

void AppTransportV2::setDictMeta(std::int64_t at, bool ok) { state().dictMeta = Json{{"at", at}, {"ok", ok}}; }

std::optional<core::crypto::Bytes> AppTransportV2::rootPublic() {
  static const core::Regex pattern("^[0-9a-f]{64}$");
  const auto& text = state().values.rootPublicHex;
  if (!pattern.search(text)) return std::nullopt;
  return core::fromHex(text);
}

bool AppTransportV2::compiledIn() {
  const auto& merchant = state().values.merchantId;
  static const core::Regex digits(R"(^-?\d{1,18}$)");
  return rootPublic().has_value() && digits.search(merchant);
}

Task<std::shared_ptr<core::V2Client>> AppTransportV2::client() {
  auto& s = state();
  if (s.client) co_return s.client;
  if (!compiledIn()) co_return nullptr;
  if (s.initError) std::rethrow_exception(s.initError);
  co_return co_await s.initPending.run([]() -> Task<std::shared_ptr<core::V2Client>> {
    auto& st = state();
    try {
      st.client = co_await init();
    } catch (...) {
      st.initError = std::current_exception();
      throw;
    }
    co_return st.client;
  });
}

Task<std::shared_ptr<core::V2Client>> AppTransportV2::active() {
  auto client = co_await AppTransportV2::client();
  if (!client) co_return nullptr;
  if (client->fallbackAllows(appdata::AppData::appVersion)) {
    log().log("根签名回退许可生效，本请求走旧协议");
    co_return nullptr;
  }
  co_return client;
}

Task<std::shared_ptr<core::V2Client>> AppTransportV2::init() {
  const auto& values = state().values;
  auto manifest = core::crypto::base64Decode(values.bootstrapManifestBase64).value_or(core::crypto::Bytes{});
  auto client = std::make_shared<core::V2Client>(std::stoll(values.merchantId), *rootPublic(), std::move(manifest),
                                                 std::make_shared<ClientV2Http>(),
                                                 std::make_shared<SettingsV2StateStore>());
  co_await client->init();
  co_await loadDictionaries(*client);
  co_return client;
}

std::optional<std::filesystem::path> AppTransportV2::dictPath() {
  try {
    const std::filesystem::path directory = core::fs::pathOf(core::fs::AppDirectories::applicationSupport());
    if (directory.empty()) return std::nullopt;
    return directory / kDictFile;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Task<void> AppTransportV2::loadDictionaries(core::V2Client& client) {
  try {
    const auto file = dictPath();
    if (!file || !std::filesystem::exists(*file)) co_return;
    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto document = Json::parse(text.str());
    if (!document.is_object()) throw std::runtime_error("not a map");
    // The refresh reads "at" and "ok" back: a file with other types there is
    // broken as a whole, so that the next refresh rewrites it.
    const auto field = [&](const char* key, Json absent) {
      auto it = document.find(key);
      return it == document.end() || it->is_null() ? absent : *it;
    };
    const Json at = field("at", 0);
    const Json ok = field("ok", false);
    if (!at.is_number_integer() || !ok.is_boolean()) throw std::runtime_error("bad \"at\" or \"ok\"");
    std::vector<std::pair<std::int64_t, core::crypto::Bytes>> entries;
    for (const auto& entry : document.value("dicts", Json::array())) {
      const auto& idValue = entry.at("id");
      if (!idValue.is_number_integer()) throw std::runtime_error("dictionary id is not an int");
      const auto id = idValue.get<std::int64_t>();
      auto bytes = core::crypto::base64Decode(entry.at("b64").get<std::string>());
      if (!bytes) throw std::runtime_error("bad Base64 in dictionary " + std::to_string(id));
      // A repeated id replaces the bytes and keeps its place, as a map would.
      auto same = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; });
      if (same != entries.end()) {
        same->second = std::move(*bytes);
      } else {
        entries.emplace_back(id, std::move(*bytes));
      }
    }
    client.useDictionaries(entries);
    state().dictMeta = Json{{"at", at}, {"ok", ok}};
  } catch (const std::exception& e) {
    log().log(std::string("读取压缩字典失败：") + e.what());
  }
}

// ---- HTTP of the transport

namespace {

HttpClientOptions transportHttpOptions(std::size_t bodyLimit) {
  HttpClientOptions options;
  options.connectTimeoutMs = 10000;
  options.receiveTimeoutMs = 20000;
  options.strictStatus = false;
  options.maxBodyBytes = bodyLimit;
  options.headers = Json{{"User-Agent", kPlainAgent}};
  TlsPolicy::applyToClientAdapter(options, 5000);
  return options;
}

core::crypto::Bytes bytesOf(const std::string& body) { return core::crypto::toBytes(body); }

// The transport keeps only what() of a failure: the cause word goes first.
Task<HttpResponse> send(HttpClientOptions options, std::string method, std::string url, std::string body,
                        std::optional<core::CancelToken> cancel) {
  HttpClient client(std::move(options));
  try {
    co_return co_await client.request(method, url, body, cancel);
  } catch (const HttpError& e) {
    throw HttpError(e.kind(), e.cause() + ": " + e.fullText(), {}, e.response(), e.verifyResult(), e.cause());
  }
}

}  // namespace

Task<core::V2HttpResult> ClientV2Http::get(std::string url) {
  if (cancel_ && cancel_->cancelled()) throw HttpError(HttpError::Kind::cancelled, "request cancelled");
  auto response = co_await send(transportHttpOptions(kManifestBodyLimit), "GET", std::move(url), "", cancel_);
  co_return core::V2HttpResult{response.status, bytesOf(response.body)};
}

Task<core::V2HttpResult> ClientV2Http::postBytes(std::string url, core::crypto::Bytes bytes) {
  if (cancel_ && cancel_->cancelled()) throw HttpError(HttpError::Kind::cancelled, "request cancelled");
  auto options = transportHttpOptions(kSealedBodyLimit);
  options.headers["content-type"] = "application/octet-stream";
  std::string method = "POST";
  std::string body = core::crypto::asText(bytes);
  auto response = co_await send(std::move(options), std::move(method), std::move(url), std::move(body), cancel_);
  co_return core::V2HttpResult{response.status, bytesOf(response.body)};
}

// ---- state in the settings

std::optional<Json> SettingsV2StateStore::load() {
  if (!core::Settings::initialized()) return std::nullopt;
  const auto value = core::Settings::getSystem("transportV2State");
  if (value.is_object()) return value;
  if (value.is_string() && !value.get<std::string>().empty()) {
    auto parsed = core::parseJson(value.get<std::string>());
    if (parsed.is_object()) return parsed;
  }
  return std::nullopt;
}

Task<void> SettingsV2StateStore::save(Json state) {
  if (!core::Settings::initialized()) co_return;
  std::string key = "transportV2State";
  Json text = state.dump();
  co_await core::Settings::setSystem(std::move(key), std::move(text));
}

}  // namespace zvk::api
