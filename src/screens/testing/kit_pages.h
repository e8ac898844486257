// The screen kit's pieces on pages of their own, for the browser test: the app
// bar with menu groups and setting rows, a sheet that is a page, and a paged list.
#pragma once

#include "ui/nav/route_navigator.h"

namespace zvk::screens::testing {

// "/kit/pieces", "/kit/paged" and "/kit/apps" (the application picker).
void defineKitPages(ui::RouteNavigator& nav);

}  // namespace zvk::screens::testing
