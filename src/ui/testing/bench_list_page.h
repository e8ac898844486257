// "/bench/list": a page of the node list's size for measuring the toolkit.
//   /bench/list?rows=5000&tick=50
// rows (default 5000) of the node list's shape (flag, name, tags, rate,
// latency, a star that toggles), a search field that filters as typed, and,
// with tick, a few rows' rate and latency changing every tick milliseconds.
// window=0 builds every row instead of a window (to compare).
#pragma once

#include <cstddef>

#include "ui/nav/route_navigator.h"

namespace zvk::ui::testing {

inline constexpr std::size_t kBenchDefaultRows = 5000;
inline constexpr double kBenchRowHeight = 56;

void defineBenchRoutes(RouteNavigator& nav);

}  // namespace zvk::ui::testing
