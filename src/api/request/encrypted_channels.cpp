#include "api/request/encrypted_channels.h"

#include <memory>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "core/crypto/bytes.h"
#include "core/legacy/zvk_encrypt.h"
#include "core/transport/payload.h"
#include "core/transport/utf8.h"
#include "core/transport/v2_error.h"

namespace zvk::api {

Task<HttpResponse> sendSealed(core::V2Client& transport, HttpClient& client, std::string method, std::string path,
                              Json params, std::optional<core::CancelToken> cancel) {
  auto& headers = client.options().headers;
  headers.erase("X-Client-App-Token");
  const Json copy = headers;
  auto http = cancel ? std::make_shared<ClientV2Http>(cancel) : nullptr;
  std::string root = Api::normalizeRootUrl(client.options().baseUrl);
  auto result = co_await transport.call(root, method, path, copy.dump(), params.dump(), http);
  co_return HttpResponse{200, {}, Api::v2ResultBody(result.code, result.body), root + "/e/v2"};
}

Task<HttpResponse> sendLegacy(HttpClient& client, std::string method, std::string path, Json params,
                              std::optional<core::CancelToken> cancel) {
  auto& headers = client.options().headers;
  headers.erase("X-Client-App-Token");
  const Json inner = headers;
  Json outer = Json{{"User-Agent", inner.value("User-Agent", Json(""))}};
  if (inner.contains("X-ZVK-Caps")) outer["X-ZVK-Caps"] = inner["X-ZVK-Caps"];
  headers = outer;
  const std::string payload = core::joinPayload(inner.dump(), method, path, params.dump());
  const Json form = {{"a", core::Encrypt::generateAppToken()}, {"p", core::Encrypt::aesEncrypt(payload)}};
  std::string legacyPath = "/e/" + Api::deviceId();
  auto answer = co_await client.postForm(legacyPath, form, cancel);
  if (answer.status != 200) co_return answer;
  const bool binary = answer.header("content-type").find("application/octet-stream") != std::string::npos;
  answer.body = binary ? core::Encrypt::aesDecryptBin(core::crypto::asBytes(answer.body))
                       : core::Encrypt::aesDecrypt(core::decodeUtf8Lossy(answer.body));
  co_return answer;
}

std::string failureText(const std::exception& error) {
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->fullText() + " (" + http->cause() + ")";
  const auto* sealed = dynamic_cast<const core::V2TransportFailure*>(&error);
  if (sealed && !sealed->detail().empty()) return std::string(sealed->what()) + ": " + sealed->detail();
  return error.what();
}

}  // namespace zvk::api
