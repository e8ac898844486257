// The screen kit's pieces on pages of their own, for the browser test: the app
// bar with menu groups and setting rows, a sheet that is a page, and a paged list.
#pragma once

#include "ui/nav/route_navigator.h"

namespace zvk::screens::testing {

// "/kit/pieces" and "/kit/paged".
void defineKitPages(ui::RouteNavigator& nav);

}  // namespace zvk::screens::testing
