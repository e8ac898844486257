/*
 * Finds the handler for a request and wraps results in the common "code", "message" and "data"
 * envelope. Areas register their handlers first; handle() then only reads the table. An exact path
 * wins over a pattern, and text from requestToken tells handlers whose account is meant.
 */
#include "service/paths/path_table.h"

#include <stdexcept>

#include "core/util/text.h"

namespace zvk::standins {

void PathTable::add(const std::string& method, const std::string& path, PathHandler handler) {
  // emplace keeps the handler already there and reports false, so a duplicate is caught at
  // registration.
  if (!handlers_.emplace(std::make_pair(path, method), std::move(handler)).second) {
    throw std::logic_error("two handlers for " + (method.empty() ? std::string("any method") : method) + " " + path);
  }
}

void PathTable::addMatching(const std::string& method, PathMatcher matches, PathHandler handler) {
  patterns_.push_back({method, std::move(matches), std::move(handler)});
}

InnerAnswer PathTable::handle(const InnerRequest& request) const {
  auto it = handlers_.find({request.path, request.method});
  // The any-method handler is only a fallback: one registered for the request's own method goes
  // first.
  if (it == handlers_.end()) it = handlers_.find({request.path, ""});
  if (it != handlers_.end()) return it->second(request);
  // The first matching pattern wins, so registration order matters.
  for (const auto& p : patterns_) {
    if ((p.method.empty() || p.method == request.method) && p.matches(request.path)) {
      return p.handler(request);
    }
  }
  return {404, refusalBody(404, "接口不存在")};
}

std::string okBody(Json data, const std::string& message) {
  return Json{{"code", 0}, {"message", message}, {"data", std::move(data)}}.dump();
}

std::string refusalBody(int code, const std::string& message) {
  return Json{{"code", code}, {"message", message}, {"data", nullptr}}.dump();
}

std::string requestToken(const InnerRequest& request) {
  if (!request.headers.is_object()) return {};
  for (const auto& [name, value] : request.headers.items()) {
    if (core::text::toLower(name) == "x-client-token" && value.is_string()) return value.get<std::string>();
  }
  return {};
}

}  // namespace zvk::standins
