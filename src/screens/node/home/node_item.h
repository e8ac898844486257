// One node row of the list: flag, name, tags, rate, latency and load; a press
// picks the node and, while connected, has the scaffold switch to it.
#pragma once

#include <functional>
#include <string>

#include "screens/node/home/node_state.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::screens::node {

// The latency as the row shows it: the delay capped at 999 ms, its colour,
// and the width of the box it sits in ("999ms" for three digits and more,
// "99ms" otherwise), so the columns keep still as latencies change.
struct LatencyText {
  std::string text;
  ui::Color color;
  double width;
};
LatencyText latencyText(const Json& delay);

// "无" for no rate or 0, else the rate's number followed by "x".
std::string rateText(const Json& rate);

// What the row's press does; `changed` redraws the rows (the selection mark moved).
struct ItemPress {
  std::function<void(ui::Action)> broadcast;
  std::function<void()> changed;
  std::function<void(Task<void>)> spawn;
};
void pressItem(const ItemState& row, const ItemPress& press);

// Turns the node's favourite mark over through the service; `collecting`
// brackets the request (the star is disabled meanwhile). A refused request
// leaves the mark as it was.
Task<void> toggleFavourite(ItemState row, std::function<void(bool)> collecting, std::function<void()> changed);

struct ItemRowHandlers {
  std::function<void()> onTap;
  std::function<void()> onStar;
};
ui::Element itemRow(const ItemState& row, bool collecting, const shell::Look& look, ItemRowHandlers handlers);

// The selection mark that lies over a selected row's upper left corner (the
// node rows and the mode sheet's).
ui::Element chosenMark(const shell::Look& look);

}  // namespace zvk::screens::node
