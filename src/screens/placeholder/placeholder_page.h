// The page of a path whose screen is not built yet: its title, a note, and the way back.
#pragma once

#include "shell/routes/routes.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens {

class PlaceholderPage {
 public:
  // The screen's title as users read it.
  static std::string title(const std::string& path);
  static ui::PagePtr make(const shell::RouteInfo& route, const Json& params);
};

}  // namespace zvk::screens
