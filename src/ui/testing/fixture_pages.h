// Small pages for the browser tests and for looking at every element kind:
// "/" (tap counter, a field, a route push with a result, a dialog, toasts),
// "/detail" (pops with a result), "/gallery" (one of every element kind) and
// "/bench/list" (bench_list_page.h).
#pragma once

#include <optional>
#include <string>

#include "ui/nav/route_navigator.h"

namespace zvk::ui::testing {

void defineFixtureRoutes(RouteNavigator& nav);
// The fixture's image assets.
std::optional<std::string> fixtureAsset(const std::string& path);

}  // namespace zvk::ui::testing
