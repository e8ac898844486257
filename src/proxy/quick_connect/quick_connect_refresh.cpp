#include "proxy/quick_connect/quick_connect_refresh.h"

#include <boost/beast/version.hpp>

#include "api/request/tls_policy.h"
#include "core/async/with_timeout.h"
#include "core/crypto/base64.h"
#include "core/legacy/zvk_encrypt.h"
#include "core/transport/utf8.h"
#include "core/transport/v2_bytes.h"
#include "core/transport/v2_client.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "psox/quick_connect_error.h"
#include "psox/quick_connect_config.h"

namespace zvk::proxy {

namespace {

constexpr char kPlainSeparator[] = "~!_*_!~";

std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool bodyTooLong(const api::HttpError& error) { return error.kind() == api::HttpError::Kind::bodyLimit; }

// The reply's MIME type: the content type before any parameter, lower case.
std::string mimeType(const api::HttpResponse& response) {
  auto type = response.header("content-type");
  const auto cut = type.find(';');
  if (cut != std::string::npos) type.resize(cut);
  return core::text::toLower(core::text::trim(type));
}

Task<std::string> legacyReply(api::HttpClient& client, const std::string& root, const std::string& device,
                              const Json& headers, const Json& body) {
  const auto plain = headers.dump() + kPlainSeparator + "GET" + kPlainSeparator + "/user/app" + kPlainSeparator + body.dump();
  const auto form = "a=" + core::text::percentEncode(core::Encrypt::generateAppToken()) +
                    "&p=" + core::text::percentEncode(core::Encrypt::aesEncrypt(plain));
  auto& options = client.options();
  options.strictStatus = false;
  options.maxBodyBytes = QuickConnectRefresh::kMaxReplyBytes;
  options.headers = Json::object();
  options.headers["content-type"] = "application/x-www-form-urlencoded";
  options.headers["X-ZVK-Caps"] = QuickConnectRefresh::kCaps;
  const auto agent = headers.value("User-Agent", Json());
  options.headers["User-Agent"] = agent.is_string() ? agent.get<std::string>() : std::string();
  api::HttpResponse response;
  try {
    response = co_await client.request("POST", withoutTrailingSlashes(root) + "/e/" + device, form);
  } catch (const api::HttpError& error) {
    if (bodyTooLong(error)) throw psox::QuickConnectError("api_size");
    throw;
  }
  if (response.status != 200) throw psox::QuickConnectError("api_http");
  if (response.body.size() > QuickConnectRefresh::kMaxReplyBytes) throw psox::QuickConnectError("api_size");
  if (mimeType(response) == "application/octet-stream")
    co_return core::Encrypt::aesDecryptBin(core::crypto::asBytes(response.body));
  if (!core::isValidUtf8(response.body)) throw psox::QuickConnectError("api_rejected");
  co_return core::Encrypt::aesDecrypt(response.body);
}

Task<std::string> sealedReply(api::HttpClient& client, const Json& tv2, const std::string& root, const Json& headers,
                              const Json& body) {
  const auto merchant = tv2.value("merchant", Json());
  if (!merchant.is_number_integer()) throw psox::QuickConnectError("invalid_tv2");
  const auto manifest = core::crypto::base64Decode(tv2.value("manifest", Json()).is_string() ? tv2["manifest"].get<std::string>() : "");
  if (!manifest) throw psox::QuickConnectError("invalid_tv2");
  const auto rootKey = core::fromHex(tv2.value("root", Json()).is_string() ? tv2["root"].get<std::string>() : "");
  auto http = std::make_shared<QuickConnectV2Http>(client);
  core::V2Client transport(merchant.get<std::int64_t>(), rootKey, *manifest, http, std::make_shared<MemoryV2Store>());
  core::V2CallResult result;
  try {
    co_await transport.init();
    result = co_await transport.call(withoutTrailingSlashes(root), "GET", "/user/app", headers.dump(), body.dump());
  } catch (const std::exception&) {
    if (http->replyTooLong()) throw psox::QuickConnectError("api_size");
    throw;
  }
  co_return result.body;
}

Task<std::string> refreshWithin(Json request, api::HttpClient& client) {
  if (!request.is_object()) throw psox::QuickConnectError("invalid_request");
  const auto auth = request.value("auth", Json());
  const auto root = auth.is_object() && auth.value("root", Json()).is_string() ? auth["root"].get<std::string>() : "";
  if (!QuickConnectRefresh::validRoot(root)) throw psox::QuickConnectError("invalid_api");
  const auto tv2 = request.value("tv2", Json());
  // The legacy key is built into every client: over plain http the token would as good as travel in clear.
  if (core::text::toLower(root.substr(0, 5)) == "http:" && !tv2.is_object()) throw psox::QuickConnectError("invalid_api");
  const auto device = auth.value("device", Json()).is_string() ? auth["device"].get<std::string>() : "";
  if (!QuickConnectRefresh::validDevice(device)) throw psox::QuickConnectError("invalid_device");

  Json headers = Json::object();
  const auto given = auth.value("headers", Json());
  if (given.is_object())
    for (const auto& [key, value] : given.items()) headers[key] = value;
  headers.erase("X-Client-App-Token");
  headers["X-ZVK-Caps"] = QuickConnectRefresh::kCaps;
  const Json body = {{"connected", 1}, {"force_load", 1}, {"fields", "node_group_list,enum_data,enum_data_hot"}};

  std::string reply;
  if (tv2.is_object()) {
    reply = co_await sealedReply(client, tv2, root, headers, body);
  } else {
    reply = co_await legacyReply(client, root, device, headers, body);
  }
  co_return QuickConnectRefresh::apply(request, reply);
}

}  // namespace

bool QuickConnectRefresh::validRoot(const std::string& root) {
  static const core::Regex pattern(R"(^[Hh][Tt][Tt][Pp][Ss]?://[^/?#@\s]+(/[^?#\s]*)?$)");
  if (!pattern.search(root)) return false;
  const auto start = root.find("://") + 3;
  const auto end = root.find('/', start);
  auto host = root.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!host.empty() && host.front() == '[') return host.find(']') > 1;
  const auto colon = host.rfind(':');
  if (colon != std::string::npos) host.resize(colon);
  return !host.empty();
}

bool QuickConnectRefresh::validDevice(const std::string& device) {
  static const core::Regex pattern(R"(^[A-Za-z0-9_-]{1,128}$)");
  return pattern.search(device);
}

std::string QuickConnectRefresh::apply(const Json& request, const std::string& reply) {
  const auto answer = Json::parse(reply, nullptr, false);
  if (!answer.is_object() || !answer.value("code", Json()).is_number_integer() || answer["code"] != 0 ||
      !answer.value("data", Json()).is_object())
    throw psox::QuickConnectError("api_rejected");
  const auto text = request.value("config", Json());
  const auto config = Json::parse(text.is_string() ? text.get<std::string>() : "", nullptr, false);
  if (!config.is_object()) throw psox::QuickConnectError("invalid_config");
  const auto rebuilt = psox::QuickConnectConfig::rebuild(config, answer["data"]);
  if (psox::QuickConnectConfig::equivalent(rebuilt, config)) return text.get<std::string>();
  return rebuilt.dump();
}

Task<std::string> QuickConnectRefresh::refresh(Json request) {
  api::HttpClientOptions options;
  options.strictStatus = false;
  options.maxBodyBytes = kMaxReplyBytes;
  auto client = api::TlsPolicy::createHttpClient(std::move(options), kConnectTimeoutMs);
  auto result = co_await core::withTimeout(refreshWithin(std::move(request), *client), kOverallLimit);
  client->close();
  if (!result) throw psox::QuickConnectError("timeout");
  co_return std::move(*result);
}

Task<core::V2HttpResult> QuickConnectV2Http::get(std::string url) { return send("GET", std::move(url), {}, false); }

Task<core::V2HttpResult> QuickConnectV2Http::postBytes(std::string url, core::crypto::Bytes body) {
  return send("POST", std::move(url), std::string(body.begin(), body.end()), true);
}

Task<core::V2HttpResult> QuickConnectV2Http::send(std::string method, std::string url, std::string body, bool binary) {
  auto& options = client_.options();
  options.strictStatus = false;
  options.maxBodyBytes = QuickConnectRefresh::kMaxReplyBytes;
  options.headers = Json::object();
  // The HTTP runtime's own name, not the application's user agent.
  options.headers["User-Agent"] = BOOST_BEAST_VERSION_STRING;
  if (binary) options.headers["content-type"] = "application/octet-stream";
  api::HttpResponse response;
  try {
    response = co_await client_.request(method, url, body);
  } catch (const api::HttpError& error) {
    if (bodyTooLong(error)) {
      replyTooLong_ = true;
      throw psox::QuickConnectError("api_size");
    }
    throw;
  }
  co_return core::V2HttpResult{response.status, core::crypto::Bytes(response.body.begin(), response.body.end())};
}

}  // namespace zvk::proxy
