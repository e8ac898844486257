// The two encrypted roads of an API request, shared by the request entry and
// the endpoint probe: the sealed transport and the legacy cipher.
#pragma once

#include <optional>
#include <string>

#include "api/request/http_client.h"
#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/transport/v2_client.h"
#include "core/util/json.h"

namespace zvk::api {

// Sealed with the client's headers (less the app token) and POSTed to the
// base URL + "/e/v2"; the answer comes back as status 200 with the opened body.
Task<HttpResponse> sendSealed(core::V2Client& transport, HttpClient& client, std::string method, std::string path,
                              Json params, std::optional<core::CancelToken> cancel);

// POSTed to the base URL + "/e/" + device id as the form fields `a` and `p`;
// the outer headers keep only "User-Agent" and "X-ZVK-Caps". A 200 answer is
// decrypted as bytes or text by its content type; others are left as they came.
Task<HttpResponse> sendLegacy(HttpClient& client, std::string method, std::string path, Json params,
                              std::optional<core::CancelToken> cancel);

// A failure of either road for a log line, with its cause: the HTTP client's
// error with its cause word, the transport's with what the HTTP below said.
std::string failureText(const std::exception& error);

}  // namespace zvk::api
