/*
 * Turns encrypted requests into InnerRequest values, hands them to the service's inner handler and
 * encrypts what comes back. The sealed transport keeps its keys, manifest and dictionary in one
 * TransportSide, which its channel shares ownership of; the legacy channel needs just a cipher and
 * splits the decrypted payload itself. In both, a reset, a hostile answer or a status other than
 * 200 from the inner handler goes out unencrypted, so that the client meets the fault at the HTTP
 * level.
 */
#include "service/encrypted_channels.h"

#include <chrono>

#include "core/crypto/base64.h"
#include "core/legacy/zvk_encrypt.h"
#include "core/transport/payload.h"
#include "core/transport/v2_bytes.h"
#include "service/form.h"
#include "service/transport/standin_keys.h"
#include "service/transport/standin_transport.h"

namespace zvk::standins {

namespace {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The payload's four fields: headers JSON, method, path, parameters JSON.
std::optional<InnerRequest> splitPayload(const std::string& payload, std::string channel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  const auto sep = std::string(core::kPayloadSeparator);
  // Three separators end the first three fields; whatever follows is the fourth, so the parameters
  // JSON may itself contain the separator. With fewer than three there is no request.
  for (int i = 0; i < 3; ++i) {
    const auto at = payload.find(sep, start);
    if (at == std::string::npos) return std::nullopt;
    parts.push_back(payload.substr(start, at - start));
    start = at + sep.size();
  }
  parts.push_back(payload.substr(start));
  InnerRequest request;
  request.channel = std::move(channel);
  // With exceptions off, text that is not JSON gives a discarded value, which the check below
  // turns into an empty result.
  request.headers = Json::parse(parts[0], nullptr, false);
  request.method = parts[1];
  request.path = parts[2];
  request.params = Json::parse(parts[3], nullptr, false);
  if (request.headers.is_discarded() || request.params.is_discarded()) return std::nullopt;
  return request;
}

ChannelAnswer bad(int status) {
  ChannelAnswer answer;
  answer.status = status;
  answer.body = Json{{"code", status}, {"message", "bad request"}}.dump();
  return answer;
}

// The members are initialised in the order of their declaration, so keys has to stay ahead of
// transport, whose initialiser uses it.
struct TransportSide {
  StandinKeys keys{1001};
  StandinTransport transport{keys};
  StandinIssue issue;
  Bytes manifest;
  Bytes dictionary;

  TransportSide() {
    const auto nowSec = nowMs() / 1000;
    keys.addTransportKey(1, 0, nowSec + 365 * 86400);
    // Both limits are in seconds and must be set before manifest(issue) reads them: floor lies one
    // minute back, expires 30 * 86400 = 2592000 seconds ahead.
    issue.floor = nowSec - 60;
    issue.expires = nowSec + 30 * 86400;
    manifest = keys.manifest(issue);
    // A raw-content dictionary: text the answers share.
    dictionary = core::crypto::toBytes(
        R"({"code":0,"message":"","data":{"user_data":{"user_id":10001,"email":"demo@example.com"},)"
        R"("node_group_list":[{"name":"演示线路","node_list":[{"node_id":1,"server_ip":"127.0.0.2","server_port":443,)"
        R"("protocols":["trojan"],"reality_only":false,"load_state":1,"load_speed":20}]}]}})");
    // The same id and bytes are also given to the service in addEncryptedChannels; change them
    // together.
    transport.addDictionary(kDictionaryId, dictionary);
    transport.compression = 2;
  }
  static constexpr int kDictionaryId = 7;
};

}  // namespace

void addEncryptedChannels(StandinService& service) {
  // The channel's lambda holds a copy of this pointer, so the keys behind the published root key
  // and manifest live on after this function returns.
  auto side = std::make_shared<TransportSide>();
  service.setTrustExtras(Json{{"root_public", core::toHex(side->keys.rootPublicKey())},
                              {"manifest", core::crypto::base64Encode(side->manifest)},
                              {"merchant", "1001"}});
  service.setDictionary(TransportSide::kDictionaryId, core::crypto::base64Encode(side->dictionary));

  service.addChannel([side](const std::string& method, const std::string& target, const std::string&,
                            const std::string& body, const InnerHandler& inner) -> std::optional<ChannelAnswer> {
    if (method == "GET" && target == "/e/v2k") {
      ChannelAnswer answer;
      answer.contentType = "application/octet-stream";
      answer.body = core::crypto::asText(side->manifest);
      return answer;
    }
    if (method != "POST" || target != "/e/v2") return std::nullopt;
    auto opened = side->transport.open(core::crypto::asBytes(body));
    ChannelAnswer answer;
    answer.contentType = "application/octet-stream";
    // Without an opened request there is nothing to seal an answer to, so the body is the bare
    // one-byte outer code.
    if (!opened.request) {
      answer.body = std::string(1, static_cast<char>(opened.outerCode));
      return answer;
    }
    // A stale or replayed request is refused before the API acts on it.
    if (auto refusal = side->transport.refuse(*opened.request, nowMs())) {
      answer.body = core::crypto::asText(*refusal);
      return answer;
    }
    // A ping is sealed like other answers but never reaches the inner handler, so faults and
    // delays set there do not touch it.
    if (opened.request->path == "v2/ping" || opened.request->path == "/v2/ping") {
      answer.body = core::crypto::asText(side->transport.answer(*opened.request, R"({"code":0})"));
      return answer;
    }
    InnerRequest request;
    request.channel = "transport";
    request.method = opened.request->method;
    request.path = opened.request->path;
    request.headers = Json::parse(opened.request->headersJson, nullptr, false);
    request.params = Json::parse(opened.request->bodyJson, nullptr, false);
    auto innerAnswer = inner(std::move(request));
    if (innerAnswer.reset || innerAnswer.hostile || innerAnswer.status != 200) return innerAnswer;  // the fault shows on the outside
    // The sealed answer is a new object, so the inner delay has to be carried over by hand.
    answer.delayMs = innerAnswer.delayMs;
    answer.body = core::crypto::asText(side->transport.answer(*opened.request, innerAnswer.body));
    return answer;
  });

  service.addChannel([](const std::string& method, const std::string& target, const std::string&,
                        const std::string& body, const InnerHandler& inner) -> std::optional<ChannelAnswer> {
    // The length test demands at least one character after "/e/", and "/e/v2" is left to the
    // sealed transport.
    if (method != "POST" || !target.starts_with("/e/") || target == "/e/v2" || target.size() <= 3) return std::nullopt;
    static const core::ZvkEncrypt cipher;
    const auto form = parseForm(body);
    const auto token = form.value("a", "");
    // The token is checked before the payload is decrypted: a bad token gives 403, while a payload
    // that fails to decrypt, split or parse gives 400.
    if (!cipher.appTokenTime(token)) return bad(403);
    std::optional<InnerRequest> request;
    try {
      request = splitPayload(cipher.aesDecrypt(form.value("p", "")), "legacy");
    } catch (const std::exception&) {
    }
    if (!request) return bad(400);
    // The device id comes from the path and replaces a header of that name in the payload:
    // "/e/abc" gives "abc".
    request->headers["X-Legacy-Device-Id"] = target.substr(3);
    // This has to be read before the request is moved into the inner handler.
    const bool binary = request->headers.value("X-Response-Type", "") == "binary";
    auto answer = inner(std::move(*request));
    if (answer.reset || answer.hostile || answer.status != 200) return answer;
    const auto sealed = cipher.aesEncrypt(answer.body);
    if (binary) {
      // The first 16 characters of the sealed text stay as they are in both forms; the binary form
      // decodes just the Base64 after them, and sends nothing after them if that does not decode.
      auto cipherBytes = core::crypto::base64Decode(sealed.substr(16)).value_or(Bytes{});
      answer.contentType = "application/octet-stream";
      answer.body = sealed.substr(0, 16) + core::crypto::asText(cipherBytes);
    } else {
      answer.contentType = "text/plain; charset=utf-8";
      answer.body = sealed;
    }
    return answer;
  });
}

}  // namespace zvk::standins
