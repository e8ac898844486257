#include "screens/node/home/node_filter_sheet.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "screens/node/shared/filter_pieces.h"
#include "shell/theme.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::node {

using namespace ui;

namespace {

std::set<std::string> allOf(const std::vector<std::string>& options) { return {options.begin(), options.end()}; }

struct Working {
  FilterSelections selection;
  FilterOptions options;
};

// One dimension of the sheet: its title, colour and where its options and
// working set live.
struct Section {
  const char* title;
  const char* key;
  Color color;
  std::vector<std::string> FilterOptions::*options;
  Selection FilterSelections::*chosen;
};

}  // namespace

FilterSelections workingSelection(const NodeState& state) {
  FilterSelections w = state.selections;
  const std::pair<Selection FilterSelections::*, const std::vector<std::string>*> dims[] = {
      {&FilterSelections::categories, &state.options.categories},
      {&FilterSelections::countries, &state.options.countries},
      {&FilterSelections::tags, &state.options.tags},
      {&FilterSelections::rates, &state.options.rates}};
  for (auto [chosen, options] : dims)
    if (!(w.*chosen)) w.*chosen = allOf(*options);
  return w;
}

void showFilterBottomSheet(RouteNavigator& nav, const NodeState& state, std::function<void(FilterSelections)> apply) {
  auto working = std::make_shared<Working>(Working{workingSelection(state), state.options});
  auto builder = [working, apply = std::move(apply)](const BuilderContext& sheet) -> Element {
    const shell::Look& look = shell::UiTheme::of(sheet.runtime());
    // Each change redraws the sheet and applies a copy: a later tap never
    // reaches an action already sent.
    auto changed = [working, apply, sheet] {
      sheet.rebuild();
      if (apply) apply(working->selection);
    };
    Elements body;
    body.push_back(row({icon("star", 16, look.brandAccent), gap(8),
                        expanded(text("仅显示收藏节点", {.size = 14, .color = look.bodyLarge})),
                        switchControl(working->selection.onlyShowCollected,
                                      [working, changed](bool on) {
                                        working->selection.onlyShowCollected = on;
                                        changed();
                                      },
                                      look.brandAccent)
                            .withKey("filter_collected")}));
    const Section sections[] = {
        {"节点分类", "category", look.brandAccent, &FilterOptions::categories, &FilterSelections::categories},
        {"国家/地区", "country", shell::tone::sky, &FilterOptions::countries, &FilterSelections::countries},
        {"标签", "tag", shell::tone::tagViolet, &FilterOptions::tags, &FilterSelections::tags},
        {"倍率", "rate", look.brandAccent, &FilterOptions::rates, &FilterSelections::rates},
    };
    for (const Section& sec : sections) {
      std::vector<std::string> options = working->options.*sec.options;
      if (options.empty()) continue;
      const bool rates = sec.options == &FilterOptions::rates;
      const bool countries = sec.options == &FilterOptions::countries;
      if (rates) std::stable_sort(options.begin(), options.end(), compareRateLabel);
      Elements chips;
      for (const auto& option : options) {
        const Selection& set = working->selection.*sec.chosen;
        const bool on = set && set->count(option) > 0;
        std::string label = option;
        if (countries) label = filterCountryLabel(option, working->options.countryFilterNames);
        if (rates) label = displayRateLabel(option);
        auto tap = [working, changed, chosen = sec.chosen, option, on] {
          auto& s = working->selection.*chosen;
          if (!s) s.emplace();
          if (on) s->erase(option);
          else s->insert(option);
          changed();
        };
        chips.push_back(filterChip(look, rates ? rateFilterColor(option) : sec.color, label, std::move(tap), on,
                                   countries ? std::optional<Element>(filterCountryFlag(option)) : std::nullopt,
                                   std::string("filter_") + sec.key + "_" + option));
      }
      body.push_back(column({filterSectionTitle(look, sec.title), gap(8), wrap(std::move(chips), 8, 6)},
                            {.cross = Align::start}));
    }
    auto reset = [working, changed] {
      FilterSelections& s = working->selection;
      s.categories = allOf(working->options.categories);
      s.countries = allOf(working->options.countries);
      s.tags = allOf(working->options.tags);
      s.rates = allOf(working->options.rates);
      s.onlyShowCollected = false;
      changed();
    };
    Element head = padding(
        {16, 12, 8, 8},
        row({expanded(text("节点筛选", {.size = 16, .weight = 700, .color = look.bodyLarge})),
             iconButton("refresh", reset, 18, look.mutedGrey, "重置筛选").withKey("filter_reset"),
             iconButton("close", [sheet] { sheet.close(); }, 18, look.mutedGrey, "关闭").withKey("filter_close")}));
    // A desktop window has no bottom inset.
    const double bottom = 0;
    return container({.fill = look.scaffoldBackground, .radius = Corners::top(shell::corner::tallSheet)},
                     column({std::move(head), divider(look.divider),
                             scroll(padding({16, 12, 16, bottom + 12}, column(std::move(body), {.cross = Align::stretch,
                                                                                                 .gap = 14})))},
                            {.cross = Align::stretch}))
        .withKey("node_filter_sheet");
  };
  nav.showBottomSheet(builder, {.maxHeightFraction = 0.6});
}

}  // namespace zvk::screens::node
