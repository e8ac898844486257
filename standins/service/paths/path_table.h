// The stand-in service's API paths as a table: each area of the service
// (account, devices, app data, shop, messages, rules, probe, reports) registers its
// paths in a file of its own, and a request goes to its path's handler.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "service/demo_api.h"

namespace zvk::standins {

using PathHandler = std::function<InnerAnswer(const InnerRequest& request)>;

class PathTable {
 public:
  // A handler for every method of the path.
  void add(const std::string& path, PathHandler handler) { add("", path, std::move(handler)); }
  // Two handlers for one method and path are a mistake of the areas: throws std::logic_error.
  void add(const std::string& method, const std::string& path, PathHandler handler);
  // A handler for every path `matches` takes (a path carrying a value, such
  // as "/127.0.0.2/json/"); tried after the exact paths, in order.
  using PathMatcher = std::function<bool(const std::string& path)>;
  void addMatching(const std::string& method, PathMatcher matches, PathHandler handler);
  // The handler's answer; "接口不存在" (404) for a path, or a method of it, that nobody serves.
  InnerAnswer handle(const InnerRequest& request) const;

 private:
  std::map<std::pair<std::string, std::string>, PathHandler> handlers_;  // by path, then method ("" for any)
  struct Pattern {
    std::string method;
    PathMatcher matches;
    PathHandler handler;
  };
  std::vector<Pattern> patterns_;
};

// {"code": 0, "message": message, "data": data} as text.
std::string okBody(Json data, const std::string& message = "");
// {"code": code, "message": message, "data": null} as text.
std::string refusalBody(int code, const std::string& message);
// The request's "X-Client-Token" header (any case), empty without one.
std::string requestToken(const InnerRequest& request);

// Each area's paths (one file each).
void addAppPaths(PathTable& table, DemoApi& api);
void addAccountPaths(PathTable& table, DemoApi& api);
void addDevicePaths(PathTable& table, DemoApi& api);
void addShopPaths(PathTable& table, DemoApi& api);
void addMessagePaths(PathTable& table, DemoApi& api);
void addRulePaths(PathTable& table, DemoApi& api);
void addProbePaths(PathTable& table, DemoApi& api);
void addReportPaths(PathTable& table, DemoApi& api);

}  // namespace zvk::standins
