// The installed-application picker of APP_PACKAGE conditions. Windows lists no
// packages, so the page shows its empty state; it answers the chosen package
// names as [{packageName, appName}] or nothing.
#pragma once

#include "core/util/json.h"
#include "ui/page/mounted_page.h"

namespace zvk::screens::rules {

class AppPickerPage {
 public:
  // chosen: the package names already chosen, in the order of choosing.
  static ui::PagePtr make(Json chosen);
};

}  // namespace zvk::screens::rules
