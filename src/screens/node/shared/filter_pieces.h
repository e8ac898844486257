// Pieces of the node filter sheet that every node picker draws the same way:
// the grey, faded prefix of an unselected chip, the small flag of a country
// chip, the chip itself, and the traffic-rate labels' order and colours.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/action.h"

namespace zvk::screens {

// What a node filter sheet's taps send (the node list's and the node picker's).
namespace NodeFilterSheetAction {
// {"dimension": "category" | "country" | "tag" | "rate", "option": text}: in or out of the selection.
inline constexpr ui::ActionType<Json> toggleChip{"NodeFilterSheetAction.toggleChip"};
inline constexpr ui::ActionType<bool> toggleCollected{"NodeFilterSheetAction.toggleCollected"};
// Every option selected, the switch off.
inline constexpr ui::ActionType<> reset{"NodeFilterSheetAction.reset"};
}  // namespace NodeFilterSheetAction

// The element at 90 % opacity in grey tones (each channel the luminance
// 0.2126 R + 0.7152 G + 0.0722 B).
ui::Element buildUnselectedFilterPrefix(ui::Element element);
// A 16 x 16 flag with corners of 3 for a flag code or image address.
ui::Element filterCountryFlag(const std::string& imageUrl);

// A section title of a filter sheet: 13 pt, semi-bold, grey.
ui::Element filterSectionTitle(const shell::Look& look, const std::string& title);
// A pill chip: selected in its colour; unselected outlined grey at half
// opacity, its prefix dimmed through buildUnselectedFilterPrefix.
// `key` names the chip itself (it carries "selected").
ui::Element filterChip(const shell::Look& look, ui::Color color, const std::string& label, std::function<void()> onTap,
                       bool selected, std::optional<ui::Element> prefix, const std::string& key);

// A country option's label: its display name, else a local flag code in
// upper case, else "地区".
std::string filterCountryLabel(const std::string& option, const std::map<std::string, std::string>& names);

// Traffic-rate labels as getRateCategory makes them ("1.5x", "无倍率").
std::string displayRateLabel(const std::string& label);  // "无倍率" -> "0x"
double parseRateValue(const std::string& label);          // unreadable -> 0
bool compareRateLabel(const std::string& a, const std::string& b);
ui::Color rateFilterColor(const std::string& label);

}  // namespace zvk::screens
