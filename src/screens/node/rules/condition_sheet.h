// The bottom sheet in which one match condition of a rule set is added or
// edited: the type, the value checked as it is typed, country chips for
// GEOIP and a program browser for PROCESS_NAME. It never stores anything.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"
#include "ui/page/runtime.h"

namespace zvk::screens::rules {

// The error text of a trimmed value for its type, or none.
std::optional<std::string> validateByType(std::string_view type, std::string_view value);

// "<unix ms>_<hash of the text>".
std::string newChildId(std::string_view from);

struct ConditionSheetOptions {
  // The condition being edited; null when adding.
  std::optional<Json> existingChild;
  // Called once per condition ({id, type, value}) after the sheet has closed.
  std::function<void(Json child)> onSave;
  // APP_PACKAGE was chosen (the chooser does not offer it).
  std::function<void()> onPickApps;
};

void showConditionSheet(ui::Runtime* runtime, ConditionSheetOptions options);

}  // namespace zvk::screens::rules
