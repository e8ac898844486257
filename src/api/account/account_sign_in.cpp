#include "api/account/account_sign_in.h"

#include <algorithm>

#include "api/api.h"

namespace zvk::api {

std::string compactAddress(std::string_view text) {
  std::string out(text);
  std::erase_if(out, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
  return out;
}

Task<Json> requestSignIn(SignInRequest request) {
  RequestOptions options;
  options.params = {{"email", compactAddress(request.address)}, {"password", std::move(request.password)}};
  if (request.inviteCode) options.params["invite_code"] = *request.inviteCode;
  if (request.deviceId) options.params["device_id"] = *request.deviceId;
  options.ignoreOkMessage = true;
  options.needReturnRaw = true;
  options.headerRemoveToken = true;
  options.connectTimeout = kSignInTimeoutMs;
  co_return co_await Api::invokeRequest("POST", request.registration ? "/user/account/regist" : "/user/account/login",
                                        std::move(options));
}

Json rawAnswerBody(const Json& answer) {
  const auto raw = answer.is_object() ? answer.value("_api_raw_response", Json()) : Json();
  return raw.is_string() ? raw : Json(answer.dump());
}

}  // namespace zvk::api
