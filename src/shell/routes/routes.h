// Screens are addressed by path. The shell keeps the application's one table
// of paths; every screen plugs its page factory into it, and the window's
// navigator gets the route table from it.
#pragma once

#include <string>
#include <vector>

#include "ui/nav/route_navigator.h"

namespace zvk::shell {

struct RouteInfo {
  std::string path;
  std::string screen;
  bool inRouteTable = true;  // reachable by navigation
  bool inPageTable = true;   // buildable in place (tabs, dialogs)
};

class Routes {
 public:
  using Factory = ui::RouteNavigator::PageFactory;

  // The 26 paths in their order.
  static const std::vector<RouteInfo>& table();
  static const RouteInfo* find(const std::string& path);

  // A screen's page for a path of the table; a later plug replaces an earlier
  // one (a test's stand-in replaces the screen). Throws std::invalid_argument
  // for a path outside the table.
  static void plug(const std::string& path, Factory factory);
  static bool plugged(const std::string& path);

  // Start-up's route step: throws std::logic_error naming the first path of
  // the table that has no page.
  static void configureRoutes();
  // Defines the route table and the not-found page on a window's navigator.
  static void defineOn(ui::RouteNavigator& nav);
  // The page of a page-table path built in place; the not-found page otherwise.
  static ui::PagePtr buildPage(const std::string& pathWithQuery);
  // The window's first page ("/"), after defining the routes on its navigator.
  static ui::PagePtr rootPage(ui::RouteNavigator& nav);

  // The page shown for a path outside the route table: a way back to the home screen.
  static ui::PagePtr notFoundPage(const Json& params);

  static void resetForTests();
};

}  // namespace zvk::shell
