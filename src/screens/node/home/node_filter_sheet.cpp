/*
 * Shows the filter sheet over a working copy of the node page's selections and reports each change
 * at once through a callback. A tap dispatches an action; the reducer updates the sheet's state,
 * and an effect runs the same reducer to get the selections it passes to `apply`. There is no
 * confirm step, so closing the sheet neither commits nor reverts anything. The options are copied
 * when the sheet opens and stay fixed while it is shown.
 */
#include "screens/node/home/node_filter_sheet.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "screens/node/shared/filter_pieces.h"
#include "shell/theme.h"
#include "ui/page/page.h"

namespace zvk::screens::node {

using namespace ui;
namespace A = NodeFilterSheetAction;
using S = NodeFilterSheetState;
using Ctx = Context<S>;

namespace {

std::set<std::string> allOf(const std::vector<std::string>& options) { return {options.begin(), options.end()}; }

// One dimension of the sheet: its title, name, colour and where its options
// and working set live.
struct Section {
  // `key` travels in the toggle action and is turned back into a member by dimension(), so both
  // places must use the same words. The member pointers let one view function serve all four
  // dimensions.
  const char* title;
  const char* key;
  Color color;
  std::vector<std::string> FilterOptions::*options;
  Selection FilterSelections::*chosen;
};

std::vector<Section> sections(const shell::Look& look) {
  return {{"节点分类", "category", look.brandAccent, &FilterOptions::categories, &FilterSelections::categories},
          {"国家/地区", "country", shell::tone::sky, &FilterOptions::countries, &FilterSelections::countries},
          {"标签", "tag", shell::tone::tagViolet, &FilterOptions::tags, &FilterSelections::tags},
          {"倍率", "rate", look.brandAccent, &FilterOptions::rates, &FilterSelections::rates}};
}

// Null for an unknown key; the reducer then leaves the state as it is.
Selection FilterSelections::*dimension(const std::string& key) {
  if (key == "category") return &FilterSelections::categories;
  if (key == "country") return &FilterSelections::countries;
  if (key == "tag") return &FilterSelections::tags;
  if (key == "rate") return &FilterSelections::rates;
  return nullptr;
}

Element sectionView(const shell::Look& look, const S& s, const Section& sec, const Ctx& ctx) {
  // A copy, because the rates are sorted for display while the state keeps its first-seen order.
  std::vector<std::string> options = s.options.*sec.options;
  const bool rates = sec.options == &FilterOptions::rates;
  const bool countries = sec.options == &FilterOptions::countries;
  // Stable, so labels that compare equal stay in first-seen order.
  if (rates) std::stable_sort(options.begin(), options.end(), compareRateLabel);
  Elements chips;
  for (const auto& option : options) {
    const Selection& set = s.selection.*sec.chosen;
    const bool on = set && set->count(option) > 0;
    std::string label = option;
    if (countries) label = filterCountryLabel(option, s.options.countryFilterNames);
    if (rates) label = displayRateLabel(option);
    // Sends the raw option, not the label shown: for countries and rates the two can differ, and
    // the selection is matched by the raw text. The handler owns its copies because the loop
    // variables are gone when it runs.
    auto tap = [ctx, key = std::string(sec.key), option] {
      ctx.dispatch(A::toggleChip(Json{{"dimension", key}, {"option", option}}));
    };
    chips.push_back(filterChip(look, rates ? rateFilterColor(option) : sec.color, label, std::move(tap), on,
                               countries ? std::optional<Element>(filterCountryFlag(option)) : std::nullopt,
                               std::string("filter_") + sec.key + "_" + option));
  }
  return column({filterSectionTitle(look, sec.title), gap(8), wrap(std::move(chips), 8, 6)}, {.cross = Align::start});
}

Element sheetView(const S& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements body;
  body.push_back(row({icon("star", 16, look.brandAccent), gap(8),
                      expanded(text("仅显示收藏节点", {.size = 14, .color = look.bodyLarge})),
                      switchControl(s.selection.onlyShowCollected,
                                    [ctx](bool on) { ctx.dispatch(A::toggleCollected(on)); }, look.brandAccent)
                          .withKey("filter_collected")}));
  // A dimension without options gets no section, so no bare title is drawn.
  for (const Section& sec : sections(look))
    if (!(s.options.*sec.options).empty()) body.push_back(sectionView(look, s, sec, ctx));
  Element head = padding(
      {16, 12, 8, 8},
      row({expanded(text("节点筛选", {.size = 16, .weight = 700, .color = look.bodyLarge})),
           iconButton("refresh", [ctx] { ctx.dispatch(A::reset()); }, 18, look.mutedGrey, "重置筛选").withKey("filter_reset"),
           iconButton("close", [ctx] { ctx.close(); }, 18, look.mutedGrey, "关闭").withKey("filter_close")}));
  // A desktop window has no bottom inset.
  return container({.fill = look.scaffoldBackground, .radius = Corners::top(shell::corner::tallSheet)},
                   column({std::move(head), divider(look.divider),
                           scroll(padding({16, 12, 16, 12}, column(std::move(body), {.cross = Align::stretch, .gap = 14})))},
                          {.cross = Align::stretch}))
      .withKey("node_filter_sheet");
}

// `apply` is copied into each effect and may be empty; the sheet then changes its own state alone.
std::shared_ptr<const PageDef<S>> sheetDef(S initial, std::function<void(FilterSelections)> apply) {
  auto def = std::make_shared<PageDef<S>>();
  def->initState = [initial = std::move(initial)](const Json&) { return initial; };
  // An action type missing from this list would reach neither the reducer nor `apply`, so a new
  // sheet action has to be added here too.
  for (const char* type : {A::toggleChip.name, A::toggleCollected.name, A::reset.name}) {
    def->reducer.on(type, reduceNodeFilterSheet);
    // Each change applies a copy of what the reducer makes of it: a later tap
    // never reaches an action already sent.
    def->effect.then(type, [apply](const Action& a, const Ctx& ctx) {
      // Relies on ctx.state() still being the state before this action. Run on an already reduced
      // state, a chip toggle would cancel itself: {A, B} without A is {B}, and toggling A again
      // gives back {A, B}.
      if (apply) apply(reduceNodeFilterSheet(ctx.state(), a).selection);
    });
  }
  def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return sheetView(s, ctx); };
  return def;
}

}  // namespace

// Turns each unset dimension into the full set, so its chips start lit and the first tap takes one
// away. With options A and B and nothing chosen, tapping A leaves {B}; from an unset selection the
// reducer would end with {A}. A selection that exists, even an empty one, is kept.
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

// Works on its own copy of the state and has no side effects, which lets the effect call it a
// second time for the same action.
S reduceNodeFilterSheet(S s, const Action& action) {
  if (auto chip = A::toggleChip.read(action)) {
    auto chosen = dimension(chip->value("dimension", ""));
    const std::string option = chip->value("option", "");
    if (!chosen) return s;
    auto& set = s.selection.*chosen;
    if (!set) set.emplace();
    // erase returns how many entries it removed: 1 means the option was selected and is now off, 0
    // means it was off and gets inserted.
    if (!set->erase(option)) set->insert(option);
  } else if (auto on = A::toggleCollected.read(action)) {
    s.selection.onlyShowCollected = *on;
  } else if (A::reset.matches(action)) {
    // Reset selects every option explicitly instead of clearing to unset, so the chips light up
    // and the next tap again removes one.
    s.selection.categories = allOf(s.options.categories);
    s.selection.countries = allOf(s.options.countries);
    s.selection.tags = allOf(s.options.tags);
    s.selection.rates = allOf(s.options.rates);
    s.selection.onlyShowCollected = false;
  }
  return s;
}

// `state` is needed only during this call, since the sheet's state holds copies. `apply` is kept
// by the sheet's page, so whatever it captures must stay valid as long as the sheet can send
// actions.
void showFilterBottomSheet(RouteNavigator& nav, const NodeState& state, std::function<void(FilterSelections)> apply) {
  nav.showBottomSheet(pageFactory<S>(sheetDef(S{workingSelection(state), state.options}, std::move(apply)))(Json::object()),
                      {.maxHeightFraction = 0.6});
}

}  // namespace zvk::screens::node
