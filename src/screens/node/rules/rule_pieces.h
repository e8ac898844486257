// What the rule list and the rule editor share, so that a rule type reads the
// same on every rule screen: its badge label and colour, the name a rule gets
// when the user leaves it empty, the undo bar after a deletion and the look of
// a drag handle.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::screens::rules {

// Exact, case-sensitive lookups; any other word gets "规" and grey.
std::string ruleTypeShort(std::string_view type);
ui::Color ruleTypeColor(std::string_view type);
// The small square badge: the short label in the type's colour on a 10 % tint.
ui::Element ruleTypeBadge(std::string_view type);

// The first child's value (cut to maxLength UTF-16 units, then "..."), and
// " 等 N 条" when there are several children; "" for none.
std::string generateRuleName(const Json& children, std::size_t maxLength = 30);

// "已删除「" + value + "」" with the value cut to 20 units and "...".
std::string deletedMessage(const Json& value);

// Shows the undo bar at the bottom for 5 s; the undo button closes it and then
// calls onUndo. A later call replaces the bar, and every call's 5 s delay
// takes down whatever bar is showing when it ends.
void showUndoOverlay(ui::Runtime* runtime, std::function<void()> onUndo, const std::string& message);

// The mark in the top-left corner of a chosen row.
ui::Element chosenMark();

// The drag-start area of a reorderable row: the handle icon (grey; the page
// draws it orange and larger while the row is held) marked as the handle.
ui::Element dragHandleFeedback(ui::Element badge);

}  // namespace zvk::screens::rules
