// The bottom sheet in which one match condition of a rule set is added or
// edited: the type, the value checked as it is typed, country chips for
// GEOIP and a program browser for PROCESS_NAME. It never stores anything.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/action.h"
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

// What the sheet shows: the type, the value as typed (the field's controller
// is shared by copies), the chosen countries in order and the line under the field.
struct ConditionSheetState {
  std::string type = "DOMAIN_SUFFIX";
  std::string text;
  std::shared_ptr<ui::TextController> value;
  std::vector<std::string> geo;
  std::optional<std::string> error;
  bool editing = false;
  std::string editedId;
};

namespace ConditionSheetAction {
inline constexpr ui::ActionType<std::string> pickType{"ConditionSheetAction.pickType"};
inline constexpr ui::ActionType<std::string> valueEdited{"ConditionSheetAction.valueEdited"};
inline constexpr ui::ActionType<std::string> toggleGeo{"ConditionSheetAction.toggleGeo"};
inline constexpr ui::ActionType<> save{"ConditionSheetAction.save"};
// A save the value's check refused, with the error shown under the field.
inline constexpr ui::ActionType<std::string> saveRefused{"ConditionSheetAction.saveRefused"};
inline constexpr ui::ActionType<> browse{"ConditionSheetAction.browse"};
}  // namespace ConditionSheetAction

// The sheet's state for a condition being edited, or for a new one.
ConditionSheetState initialConditionState(const std::optional<Json>& existing);

void showConditionSheet(ui::Runtime* runtime, ConditionSheetOptions options);

}  // namespace zvk::screens::rules
