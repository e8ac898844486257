// Requests to the service's paths as the channels hand them over, for the areas' tests.
#pragma once

#include <string>
#include <utility>

#include "service/demo_api.h"

namespace zvk::standins::testing {

inline InnerRequest request(std::string method, std::string path, Json params = Json::object(), std::string token = "") {
  InnerRequest r{.channel = "plain", .method = std::move(method), .path = std::move(path), .params = std::move(params)};
  if (!token.empty()) r.headers["x-client-token"] = token;
  return r;
}

inline Json body(const InnerAnswer& answer) { return Json::parse(answer.body); }

// The answer's "data" of a successful call; "code" and "message" checked by the caller.
inline Json call(const DemoApi& api, std::string method, std::string path, Json params = Json::object(),
                 std::string token = "") {
  return body(api.handle(request(std::move(method), std::move(path), std::move(params), std::move(token))));
}

}  // namespace zvk::standins::testing
