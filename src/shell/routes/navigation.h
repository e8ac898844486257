// The application's navigation facade: every call takes the navigator of the
// caller's page, which is null once that page is gone; a call without one is
// logged and skipped.
#pragma once

#include <string>

#include "core/async/async.h"
#include "ui/nav/route_navigator.h"

namespace zvk::shell {

class RouteNavigator {
 public:
  // Opens the path; an already completed result without a navigator.
  static ui::RouteResult jump(ui::RouteNavigator* nav, const std::string& path);
  // Pops the top entry; errors are logged and swallowed.
  static void back(ui::RouteNavigator* nav);
  // Replaces the current page by the named path.
  static void pushReplacementNamed(ui::RouteNavigator* nav, const std::string& path);
  // Opens an http or https link in the system's browser, else toasts
  // "无法打开链接: " + url.
  static Task<void> openWebview(ui::RouteNavigator* nav, std::string url);
};

}  // namespace zvk::shell
