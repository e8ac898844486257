/*
 * Shows a searchable, filterable list of nodes and closes with the one tapped. Filter options are
 * gathered once from the nodes when the page starts, all selected; a dimension narrows the list
 * only while its set is smaller than its option list. Keyword and filters arrive as actions, the
 * reducer stores them, and the view filters the full list again on each build. The filter sheet is
 * a page with its own copy of the filters, and an effect hands each changed copy to the picker.
 * Options and nodes must turn values into text the same way, or a chip would match nothing.
 */
#include "screens/node/rules/node_picker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "core/async/one_shot_timer.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "psox/node_search.h"
#include "screens/node/rules/rule_pieces.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/shared/filter_pieces.h"
#include "shell/node_labels.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

using namespace ui;
using namespace std::chrono_literals;
namespace tone = shell::tone;

namespace {

// Keeps the order of first appearance and admits no duplicate. filters() depends on that: a list
// holding "A" twice against the set {"A"} would give 1 < 2 and look filtered with everything
// chosen.
void addOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Comparing sizes is enough while the set holds nothing but entries of the list. With three
// options, three chosen is no filter and two chosen is one; an empty list does not filter (0 < 0).
// An option from outside the list would upset the count.
bool filters(const std::vector<std::string>& all, const std::set<std::string>& chosen) { return chosen.size() < all.size(); }

// Accepts the text only if the whole of it is a number: "1.5" gives 1.5, while "1.5a" stops after
// three of four characters and gives 0. std::stod throws on empty text and on values out of range;
// these end as 0 too, so callers can't tell them from a real zero.
double parseDecimal(const std::string& t) {
  try {
    std::size_t used = 0;
    const double v = std::stod(t, &used);
    return used == t.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

// Drops each x in either case before parsing, so "1.5X" reads as 1.5. A label that still isn't a
// number counts as 0 and sorts with "0x".
double parseRateLabel(const std::string& label) {
  std::string t = core::text::toLower(core::text::trim(label));
  t.erase(std::remove(t.begin(), t.end(), 'x'), t.end());
  return parseDecimal(t);
}

// Reducers take and return this struct by value, so the node list, the search controller and the
// timer sit behind shared pointers: a copy brings no second list, and cancelling the timer through
// one copy acts for the others.
struct PickerState {
  std::shared_ptr<const Json> nodes;
  std::int64_t selectedNodeId = 0;
  std::shared_ptr<TextController> search = TextController::make();
  std::shared_ptr<core::OneShotTimer> searchDebounce = std::make_shared<core::OneShotTimer>();
  std::string searchKeyword;
  NodeFilters filters;
};
using PickerCtx = Context<PickerState>;

namespace RuleNodePickerAction {
constexpr ActionType<std::string> setKeyword{"RuleNodePickerAction.setKeyword"};
constexpr ActionType<NodeFilters> applyFilters{"RuleNodePickerAction.applyFilters"};
}  // namespace RuleNodePickerAction
using RuleNodePickerAction::applyFilters;
using RuleNodePickerAction::setKeyword;

Element filterChip(const shell::Look& look, Color color, const std::string& label, bool selected,
                   std::function<void()> onTap, std::optional<Element> prefix, const std::string& key) {
  Elements parts;
  if (prefix) parts.push_back(selected ? std::move(*prefix) : buildUnselectedFilterPrefix(std::move(*prefix)));
  parts.push_back(text(label, {.size = 12, .weight = selected ? 600 : 400, .color = selected ? color : look.mutedGrey}));
  Element pill = container({.padding = Insets::symmetric(10, 5),
                            .fill = selected ? withOpacity(color, look.dark ? 0.2 : 0.14) : look.chipIdleFill,
                            .border = Border{selected ? color : look.chipIdleBorder, 1}, .radius = Corners::all(shell::corner::chip)},
                           row(std::move(parts), {.gap = 4, .shrinkWrap = true}));
  return button(selected ? std::move(pill) : opacity(0.5, std::move(pill)), std::move(onTap)).withKey(key);
}

// ---- the filter sheet: a working copy of the picker's filters ----

using FilterCtx = Context<NodeFilters>;
namespace F = NodeFilterSheetAction;

// A pointer to member lets the sheet read a const NodeFilters and the reducer change its own copy
// through one mapping. An unknown name gives null, which reduceNodeFilters checks; filterSection
// uses the result directly and must be given one of these names.
std::set<std::string> NodeFilters::*chosenSet(const std::string& dimension) {
  if (dimension == "category") return &NodeFilters::selectedCategories;
  if (dimension == "country") return &NodeFilters::selectedCountries;
  if (dimension == "tag") return &NodeFilters::selectedTags;
  if (dimension == "rate") return &NodeFilters::selectedRates;
  return nullptr;
}

std::optional<Element> filterSection(const shell::Look& look, const NodeFilters& f, const FilterCtx& ctx,
                                     const char* title, const char* dimension, Color color,
                                     const std::vector<std::string>& values, bool countries) {
  if (values.empty()) return std::nullopt;
  const auto chosen = chosenSet(dimension);
  Elements chips;
  for (const auto& v : values) {
    std::string label = v;
    // For countries the option is the node's image_url value, and only the label is made readable:
    // the collected name, else the code in capitals if it is a local flag code ("jp" becomes
    // "JP"), else a general word for region. Toggling still works on the raw option.
    if (countries) {
      const Json& names = f.countryFilterNames;
      if (names.contains(v) && names[v].is_string()) {
        label = names[v].get<std::string>();
      } else {
        label = shell::isLocalFlagCode(v) ? core::text::toUpper(v) : "地区";
      }
    }
    const bool on = (f.*chosen).count(v) > 0;
    chips.push_back(filterChip(look, color, label, on,
                               [ctx, dimension = std::string(dimension), v] {
                                 ctx.dispatch(F::toggleChip(Json{{"dimension", dimension}, {"option", v}}));
                               },
                               countries ? std::optional<Element>(filterCountryFlag(v)) : std::nullopt,
                               std::string("filter_") + title + "_" + v));
  }
  return column({text(title, {.size = 12, .weight = 600, .color = look.mutedGrey}), wrap(std::move(chips), 8, 8)},
                {.cross = Align::start, .gap = 8});
}

Element rateSection(const shell::Look& look, const NodeFilters& f, const FilterCtx& ctx) {
  // Sorted on a copy, because f.rates keeps the order of appearance. Sorting by number puts "2x"
  // before "10x", which text order would reverse; the stable sort leaves labels of equal value as
  // they came.
  std::vector<std::string> rates = f.rates;
  std::stable_sort(rates.begin(), rates.end(), compareRateLabel);
  Elements chips;
  for (const auto& r : rates) {
    chips.push_back(filterChip(look, rateFilterColor(r), r, f.selectedRates.count(r) > 0,
                               [ctx, r] { ctx.dispatch(F::toggleChip(Json{{"dimension", "rate"}, {"option", r}})); },
                               std::nullopt, "filter_rate_" + r));
  }
  return column({text("倍率", {.size = 12, .weight = 600, .color = look.mutedGrey}), wrap(std::move(chips), 8, 8)},
                {.cross = Align::start, .gap = 8});
}

Element filterSheetView(const NodeFilters& f, const FilterCtx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements body{row({icon("star", 16, tone::proxy), expanded(text("仅显示收藏节点", {.size = 14, .color = look.bodyLarge})),
                     switchControl(f.onlyShowCollected, [ctx](bool on) { ctx.dispatch(F::toggleCollected(on)); },
                                   tone::proxy)
                         .withKey("filter_collected")},
                    {.gap = 8})};
  if (auto s = filterSection(look, f, ctx, "节点分类", "category", tone::proxy, f.categories, false)) body.push_back(std::move(*s));
  if (auto s = filterSection(look, f, ctx, "国家/地区", "country", tone::sky, f.countries, true)) body.push_back(std::move(*s));
  if (auto s = filterSection(look, f, ctx, "标签", "tag", tone::tagViolet, f.tags, false)) body.push_back(std::move(*s));
  if (!f.rates.empty()) body.push_back(rateSection(look, f, ctx));
  Element head = row({expanded(text("节点筛选", {.size = 16, .weight = 700, .color = look.bodyLarge})),
                      iconButton("refresh", [ctx] { ctx.dispatch(F::reset()); }, 18, look.mutedGrey, "重置筛选")
                          .withKey("filter_reset"),
                      iconButton("close", [ctx] { ctx.close(); }, 18, look.mutedGrey, "关闭").withKey("filter_close")});
  return container({.padding = Insets{16, 14, 16, 20}, .fill = look.dark ? look.dialogBackground : look.scaffoldBackground,
                    .radius = Corners::top(shell::corner::sheet)},
                   column({std::move(head), scroll(column(std::move(body), {.cross = Align::stretch, .gap = 16}))},
                          {.cross = Align::stretch, .gap = 12}))
      .withKey("node_filter_sheet");
}

// The page definition is built anew at each opening because its initial state is the picker's
// filters at that moment, captured by copy. Closing the sheet hands back nothing, since the picker
// already has the changes.
void showFilterSheet(const PickerCtx& picker) {
  Runtime* rt = picker.runtime();
  if (!rt) return;
  auto def = std::make_shared<PageDef<NodeFilters>>();
  def->initState = [initial = picker.state().filters](const Json&) { return initial; };
  // One reducer serves these actions, as reduceNodeFilters tells them apart itself. A new sheet
  // action has to be listed here to reach both the sheet's state and the picker.
  for (const char* type : {F::toggleChip.name, F::toggleCollected.name, F::reset.name}) {
    def->reducer.on(type, reduceNodeFilters);
    // Each change reaches the picker at once, as the reducer makes it.
    def->effect.then(type, [picker](const Action& a, const FilterCtx& ctx) {
      picker.dispatch(applyFilters(reduceNodeFilters(ctx.state(), a)));
    });
  }
  def->view = [](const NodeFilters& f, const FilterCtx& ctx, ViewService<NodeFilters>&) { return filterSheetView(f, ctx); };
  rt->navigator().showBottomSheet(pageFactory<NodeFilters>(def)(Json::object()), {.maxHeightFraction = 0.6});
}

Element nodeRow(const shell::Look& look, const PickerCtx& ctx, const Json& node, bool selected, bool first, bool last) {
  Elements nameLine{expanded(text(core::field::text(node, "name"),
                                  {.size = 14, .weight = selected ? 600 : 400, .color = selected ? tone::proxy : look.bodyLarge,
                                   .maxLines = 1, .ellipsis = true}))};
  const Json& tags = core::field::member(node, "tag_list");
  if (tags.is_array()) {
    // The limit of three counts positions, not badges: with the tags null, "a", "b", "c" the row
    // shows a and b, as c is at index 3.
    for (std::size_t i = 0; i < tags.size() && i < 3; ++i) {
      if (tags[i].is_null()) continue;
      const std::string tag = tags[i].is_string() ? tags[i].get<std::string>() : tags[i].dump();
      if (tag.empty()) continue;
      const Color c = withOpacity(shell::ColorCss::getHashedColorByText(tag), 0.65);
      nameLine.push_back(container({.padding = Insets::symmetric(4, 1), .border = Border{c, 1}, .radius = Corners::all(shell::corner::tag)},
                                   text(tag, {.size = 10, .color = c})));
    }
  }
  const Json& rate = core::field::member(node, "flow_calc_rate");
  // Only a number equal to zero or the exact text "0" counts as no rate. Other values are shown as
  // they came, not rounded like the filter labels: 1.256 reads "1.256x" here but "1.26x" on its
  // chip. A null rate reads "0x".
  const bool zero = (rate.is_number() && rate.get<double>() == 0) || (rate.is_string() && rate.get<std::string>() == "0");
  const std::string rateText = zero ? "无" : (rate.is_string() ? rate.get<std::string>() : rate.is_null() ? "0" : rate.dump()) + "x";
  const std::string bandwidth = core::field::text(node, "bandwidth");
  Elements cells;
  if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 22)) cells.push_back(*flag);
  cells.push_back(expanded(column({row(std::move(nameLine), {.gap = 4}),
                                   row({expanded(shell::StaticWidget::itemSubordinateText("带宽: ", bandwidth.empty() ? "-" : bandwidth), 68),
                                        expanded(shell::StaticWidget::itemSubordinateText("倍率: ", rateText), 46)})},
                                  {.cross = Align::stretch, .gap = 4})));
  const Corners corners = shell::RadiusCss::listItemByState({.index = first ? 0 : 1, .isUiLast = last});
  Element body = container({.height = 62, .padding = Insets::symmetric(14, 0), .fill = look.card, .radius = corners,
                            .align = Align::center},
                           row(std::move(cells), {.gap = 12}));
  if (selected) {
    body = stack({std::move(body), positioned({.left = 0, .top = 0},
                                              chosenMark())},
                 Align::stretch);
  }
  const std::string key = "pick_" + std::to_string(core::field::integer(node, "node_id"));
  // The handler keeps a copy of the node, since the filtered list it comes from is a local of
  // pickerView and is gone by the time of the tap.
  return std::move(body).onTap([ctx, node] { ctx.close(node); }).withKey(key);
}

Element pickerView(const PickerState& s, const PickerCtx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  const Json shown = filterNodes(*s.nodes, s.searchKeyword, s.filters);
  Elements searchRow{
      expanded(container({.padding = Insets::symmetric(10, 0), .fill = look.card, .radius = Corners::all(shell::corner::panel)},
                         row({expanded(textField(s.search, {.hint = "搜索节点...", .frame = false},
                                                 [ctx](const std::string& t) {
                                                   auto st = ctx.state();
                                                   // Filtering and rebuilding the list wait 100 ms
                                                   // after an edit instead of following it at once. The
                                                   // handler carries the text, so it doesn't read the
                                                   // field again when the timer fires.
                                                   st.searchDebounce->arm(ctx.runtime()->executor(), 100ms,
                                                                          [ctx, t] { ctx.dispatch(setKeyword(t)); });
                                                 })
                                           .withKey("node_search")),
                              s.searchKeyword.empty()
                                  ? gap(0)
                                  : iconButton("close",
                                               [ctx] {
                                                 auto st = ctx.state();
                                                 // The timer is cancelled first: a pending one would
                                                 // bring the old text back as the keyword after the
                                                 // clear. The empty keyword is then dispatched
                                                 // without the wait.
                                                 st.searchDebounce->cancel();
                                                 st.search->clear();
                                                 ctx.dispatch(setKeyword(""));
                                               },
                                               16, look.mutedGrey, "清除")
                                        .withKey("node_search_clear")}))),
      row({icon("storage", 14, look.mutedGrey),
           text(std::to_string(shown.size()) + "/" + std::to_string(s.nodes->size()), {.size = 12, .color = look.mutedGrey})
               .withKey("node_count")},
          {.gap = 3, .shrinkWrap = true}),
      stack({iconButton("filter", [ctx] { showFilterSheet(ctx); }, 20, s.filters.active() ? tone::proxy : look.mutedGrey,
                        "筛选节点"),
             s.filters.active() ? positioned({.top = 2, .right = 2}, container({.width = 6, .height = 6, .fill = tone::proxy,
                                                                                .circle = true}))
                                : gap(0)})
          .withKey("node_filter")};
  Element list = gap(0);
  if (shown.empty()) {
    Elements empty{icon("search_off", 36, look.mutedGrey), text("无匹配节点", {.size = 14, .color = look.mutedGrey})};
    // Offered only while filters are active; after a search text alone, loosening filters would
    // bring no row back.
    if (s.filters.active()) {
      empty.push_back(textButton("调整筛选条件", [ctx] { showFilterSheet(ctx); }, {.color = tone::proxy}));
    }
    list = padding({0, 48, 0, 0}, column(std::move(empty), {.gap = 8}));
  } else {
    Elements rows;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i > 0) rows.push_back(divider(look.divider, 0.6, Insets{50, 0, 0, 0}));
      // first and last follow the filtered list, so the corner shape fits the rows on screen. If
      // the filters hide the current node, no row carries the mark.
      rows.push_back(nodeRow(look, ctx, shown[i], core::field::integer(shown[i], "node_id") == s.selectedNodeId, i == 0,
                             i + 1 == shown.size()));
    }
    list = padding({16, 0, 16, 16}, column(std::move(rows), {.cross = Align::stretch}));
  }
  Element bar = shell::appBar(look, {.title = "选择节点", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  return shell::pageScaffold(look, std::move(bar),
                             column({padding({16, 12, 16, 12}, row(std::move(searchRow), {.gap = 10})), expanded(scroll(std::move(list)))},
                                    {.cross = Align::stretch}),
                             "rule_node_picker");
}

}  // namespace

// Leaves onlyShowCollected alone, so the reset action has to clear it separately.
void NodeFilters::selectAll() {
  selectedCategories = {categories.begin(), categories.end()};
  selectedCountries = {countries.begin(), countries.end()};
  selectedTags = {tags.begin(), tags.end()};
  selectedRates = {rates.begin(), rates.end()};
}

bool NodeFilters::active() const {
  return onlyShowCollected || filters(categories, selectedCategories) || filters(countries, selectedCountries) ||
         filters(tags, selectedTags) || filters(rates, selectedRates);
}

// Gives the one label used both as a chip's option and for matching nodes, so 1, 1.0 and "1" share
// the chip "1x". Values that are neither numbers nor numeric text count as 0.
std::string exactRateLabelFromValue(const Json& rate) {
  double v = 0;
  if (rate.is_number()) {
    v = rate.get<double>();
  } else if (rate.is_string()) {
    v = parseDecimal(core::text::trim(rate.get<std::string>()));
  }
  // Written as a negation so that NaN, which compares false with everything, lands here along with
  // zero and negative rates.
  if (!(v > 0)) return "0x";
  if (std::fabs(v - std::round(v)) < 0.000001) return std::to_string(static_cast<std::int64_t>(std::round(v))) + "x";
  char buf[64];
  // Two decimals, then trailing zeros and a bare point come off: 1.5 goes "1.50", "1.5". The point
  // stops the stripping, so 10.001 goes "10.00", "10.", "10" and keeps its own zero. A tiny rate
  // such as 0.001 ends as "0x".
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + "x";
}

// A nodes value that isn't an array gives empty lists, which filter nothing.
NodeFilters collectNodeFilterOptions(const Json& nodes, const Json& countryDisplayMap) {
  NodeFilters f;
  if (nodes.is_array()) {
    for (const auto& node : nodes) {
      const std::string group = core::field::text(node, "group_name");
      if (!group.empty()) addOnce(f.categories, group);
      const std::string image = core::field::text(node, "image_url");
      if (!image.empty()) {
        addOnce(f.countries, image);
        // The node's own country_name comes first; a blank one falls back to countryDisplayMap by
        // lower-case code. If "JP" is a local flag code, its name is looked up under "jp" but
        // stored under "JP", because chips look it up by the raw option. When nodes with the same
        // image differ in name, the last name found wins.
        std::string name = core::text::trim(core::field::text(node, "country_name"));
        if (name.empty() && shell::isLocalFlagCode(image)) {
          const std::string code = core::text::toLower(image);
          if (countryDisplayMap.is_object() && countryDisplayMap.contains(code) && countryDisplayMap[code].is_string()) {
            name = countryDisplayMap[code].get<std::string>();
          }
        }
        if (!name.empty()) f.countryFilterNames[image] = name;
      }
      const Json& tags = core::field::member(node, "tag_list");
      if (tags.is_array()) {
        for (const auto& t : tags) {
          if (t.is_null()) continue;
          // Tags that aren't text become their JSON text, the number 5 for example "5".
          // filterNodes converts them the same way; the two must change together.
          const std::string tag = t.is_string() ? t.get<std::string>() : t.dump();
          if (!tag.empty()) addOnce(f.tags, tag);
        }
      }
      addOnce(f.rates, exactRateLabelFromValue(core::field::member(node, "flow_calc_rate")));
    }
  }
  // Empty sets beside filled lists would count as filtering and hide nodes, so the filters must
  // not be used before this.
  f.selectAll();
  return f;
}

// A node must pass the keyword and each narrowed dimension. A dimension with everything selected
// is skipped rather than checked, which matters for nodes lacking the value: with groups A and B
// both chosen a node without a group stays, with A alone it goes, as its empty text is no option.
Json filterNodes(const Json& nodes, const std::string& keyword, const NodeFilters& f) {
  Json out = Json::array();
  if (!nodes.is_array()) return out;
  const std::string query = core::text::toLower(core::text::trim(keyword));
  for (const auto& node : nodes) {
    if (!query.empty() && psox::node_search::buildNodeSearchableText(node).find(query) == std::string::npos) continue;
    if (f.onlyShowCollected && !core::field::isTrue(node, "is_collected")) continue;
    if (filters(f.categories, f.selectedCategories) && !f.selectedCategories.count(core::field::text(node, "group_name"))) continue;
    if (filters(f.countries, f.selectedCountries) && !f.selectedCountries.count(core::field::text(node, "image_url"))) continue;
    const Json& tags = core::field::member(node, "tag_list");
    // Tags are more lenient than the other dimensions: a node without tags passes even when tags
    // are narrowed, and one matching tag is enough. With only "a" chosen, a node tagged a and b
    // stays, one tagged b goes and an untagged one stays.
    if (filters(f.tags, f.selectedTags) && tags.is_array() && !tags.empty()) {
      const bool any = std::any_of(tags.begin(), tags.end(), [&](const Json& t) {
        return f.selectedTags.count(t.is_null() ? std::string() : t.is_string() ? t.get<std::string>() : t.dump()) > 0;
      });
      if (!any) continue;
    }
    if (filters(f.rates, f.selectedRates) &&
        !f.selectedRates.count(exactRateLabelFromValue(core::field::member(node, "flow_calc_rate")))) {
      continue;
    }
    out.push_back(node);
  }
  return out;
}

NodeFilters reduceNodeFilters(NodeFilters f, const Action& action) {
  if (auto chip = NodeFilterSheetAction::toggleChip.read(action)) {
    if (auto chosen = chosenSet(chip->value("dimension", ""))) {
      const std::string option = chip->value("option", "");
      // erase returns how many entries it removed; zero means the option was off, so it is
      // switched on. An unknown dimension leaves the filters as they are.
      if (!(f.*chosen).erase(option)) (f.*chosen).insert(option);
    }
  } else if (auto on = NodeFilterSheetAction::toggleCollected.read(action)) {
    f.onlyShowCollected = *on;
  } else if (NodeFilterSheetAction::reset.matches(action)) {
    f.selectAll();
    f.onlyShowCollected = false;
  }
  return f;
}

bool compareRateLabel(const std::string& a, const std::string& b) { return parseRateLabel(a) < parseRateLabel(b); }

// Each bound belongs to the lower band: "1x" is sky, "1.5x" and "2x" are proxy, "2.5x" is
// rateHigh. Unreadable labels parse as 0 and share the colour of "0x".
Color rateFilterColor(const std::string& label) {
  const double v = parseRateLabel(label);
  if (v <= 0) return tone::direct;
  if (v <= 1) return tone::sky;
  if (v <= 2) return tone::proxy;
  return tone::rateHigh;
}

PagePtr RuleNodePickerPage::make(Json nodes, std::int64_t selectedNodeId) {
  // Built on the first call and shared by later pickers, so it must capture nothing from a single
  // call; the nodes and the selected id travel in the page parameters instead.
  static const auto def = [] {
    auto d = std::make_shared<PageDef<PickerState>>();
    d->initState = [](const Json& params) {
      PickerState s;
      s.nodes = std::make_shared<const Json>(params.value("nodes", Json::array()));
      s.selectedNodeId = core::field::integer(params, "selectedNodeId");
      // Has to follow the assignment of nodes, which it reads. The options come from the full
      // list, so narrowing the filters doesn't take chips away.
      s.filters = collectNodeFilterOptions(*s.nodes, shell::buildCountryCodeDisplayMapFromEnum(enumData()));
      return s;
    };
    d->reducer
        .on(setKeyword,
            [](PickerState s, const std::string& keyword) {
              s.searchKeyword = keyword;
              return s;
            })
        .on(applyFilters, [](PickerState s, const NodeFilters& f) {
          s.filters = f;
          return s;
        });
    d->effect.then(lifecycle::dispose, [](const Action&, const PickerCtx& ctx) {
      // A keyword timer still pending at this point would otherwise dispatch to a page that is
      // gone.
      if (auto s = ctx.current()) s->searchDebounce->cancel();
    });
    d->view = [](const PickerState& s, const PickerCtx& ctx, ViewService<PickerState>&) { return pickerView(s, ctx); };
    return std::shared_ptr<const PageDef<PickerState>>(d);
  }();
  return pageFactory<PickerState>(def)(Json{{"nodes", std::move(nodes)}, {"selectedNodeId", selectedNodeId}});
}

}  // namespace zvk::screens::rules
