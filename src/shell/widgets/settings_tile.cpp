/*
 * Composes the element trees of a settings screen out of ui primitives, with colours read from the
 * Look passed in and nothing stored between calls. A caller fills in a tile, calls build(), and
 * can hand the finished rows to settingsSection, which moves them into a clipped card under a
 * heading.
 */
#include "shell/widgets/settings_tile.h"

namespace zvk::shell {

using namespace ui;

Element SettingsItemTile::build(const Look& look) const {
  Elements titles;
  // titleWidget wins over title. With neither set, an empty text still takes the title's place, so
  // the column is never left without a first child.
  if (titleWidget) {
    titles.push_back(*titleWidget);
  } else {
    titles.push_back(text(title.value_or(""), titleStyle(look)));
  }
  if (subtitle && !subtitle->empty()) {
    titles.push_back(gap(3));
    titles.push_back(text(*subtitle, {.size = 11, .color = look.bodySmall}));
  }
  // Being expanded, the text column takes the width left over and pushes trailing to the row's
  // end.
  Elements parts{expanded(column(std::move(titles), {.main = Align::center, .cross = Align::start}))};
  if (trailing) parts.push_back(*trailing);
  BoxOptions box{.fill = look.card};
  if (autoHeight) {
    box.minHeight = 55;
    box.padding = Insets{15, 10, 10, 10};
  } else {
    box.height = 55;
    box.padding = Insets{15, 0, 10, 0};
  }
  // A fixed-height row fills its box, so its parts sit in the middle.
  Element tile = container(box, autoHeight ? row(std::move(parts)) : expanded(row(std::move(parts))));
  // An empty onTap is not attached, so such a tile gets no tap handler here.
  if (onTap) tile.onTap(onTap);
  if (!key.empty()) tile.withKey(key);
  return tile;
}

TextStyle SettingsItemTile::titleStyle(const Look& look) { return {.size = 13, .weight = 600, .color = look.bodyLarge}; }

Element accentLabel(const Look& look, const std::string& label) {
  return padding({8, 0, 6, 0}, text(label, {.size = 13, .color = look.brandAccent}));
}

Element chevron(const Look& look) { return icon("forward", 18, look.trailingIcon); }

Element sheetHeader(const Look& look, const std::string& title, std::function<void()> onClose) {
  return row({expanded(text(title, {.size = 16, .weight = 700, .color = look.bodyLarge})),
              iconButton("close", std::move(onClose), 20, look.bodySmall, "关闭").withKey("sheet_close")});
}

// Each row is followed by the 1-px gap that draws the separators.
Element settingsSection(const Look& look, const std::string& heading, Elements rows, const std::string& key) {
  Elements stacked;
  // The last row gets a line too: three rows stack as six elements. The rows are moved out, and an
  // empty list leaves an empty card under the heading.
  for (auto& r : rows) {
    stacked.push_back(std::move(r));
    stacked.push_back(container({.height = 1, .fill = look.divider}));
  }
  return column({padding({20, 16, 16, 8}, text(heading, {.size = 16, .weight = 600, .color = look.bodyLarge})),
                 container({.margin = Insets{16, 0, 16, 0}, .radius = Corners::all(corner::card), .clip = true},
                           column(std::move(stacked), {.cross = Align::stretch}))},
                {.cross = Align::stretch})
      .withKey(key);
}

}  // namespace zvk::shell
