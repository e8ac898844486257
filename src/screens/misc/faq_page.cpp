/*
 * Builds the FAQ state from the group list and the route's query, draws one group at a time under
 * a tab bar, and turns taps into actions that change the state. The first tab and the opened
 * answers are settled once, when the page opens; afterwards the two reducers change them. Each row
 * carries its group and item index, and a tap sends these back, so the reducer finds the item
 * without a pointer into the state.
 */
#include "screens/misc/faq_page.h"

#include <algorithm>

#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/copy_menu.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/screen_pieces.h"
#include "ui/element/widgets.h"

namespace zvk::screens::misc {

using namespace ui;
using shell::Look;
using Ctx = Context<FaqState>;
namespace A = FaqAction;

namespace {

// Groups past this count are not copied into the state, so tab indices stay within 0 to 9.
constexpr std::size_t kMaxTabs = 10;

// The first text of a query parameter as a whole number; missing, not numeric or negative: 0.
int queryNumber(const Json& query, const char* key) {
  const Json& v = core::field::member(query, key);
  const Json first = v.is_array() ? (v.empty() ? Json() : v[0]) : v;
  // The value is wrapped in a one-field object because the reader takes a named field; the list
  // ["2"] gives 2.
  const auto n = core::field::number(Json{{"n", first}}, "n");
  // The upper bound keeps the cast within int. A larger value counts as 0 and so opens the first
  // tab, while 9 with three tabs opens the last.
  if (!n || *n < 0 || *n > 1e6) return 0;
  return static_cast<int>(*n);
}

Element itemView(const FaqItem& item, const Look& look, const Ctx& ctx) {
  const std::string answer = core::field::text(item.item, "answer");
  // Both indices are needed, as item 0 exists in each group that has questions: group 1, item 0
  // gives "faq_answer_1_0".
  const std::string key = "faq_answer_" + std::to_string(item.groupIndex) + "_" + std::to_string(item.index);
  const Corners corners = shell::RadiusCss::listItemByState({.index = item.index, .isUiLast = item.isUiLast});
  auto header = padding(Insets::symmetric(14, 12),
                        text(core::field::text(item.item, "question"), {.size = 15, .weight = 500, .color = look.bodyLarge}));
  auto body = padding(Insets{14, 0, 14, 12},
                      text(answer, {.size = 13, .color = look.dark ? look.bodySmall : look.titleMedium})
                          .onLongPress([ctx, key, answer] {
                            ctx.spawn(offerCopyMenu(ctx.runtime(), key, answer, "已复制"), "faq.copy");
                          })
                          .withKey(key));
  return expansionPanel(std::move(header), std::move(body), item.isExpanded,
                        [ctx, g = item.groupIndex, i = item.index, open = item.isExpanded] {
                          // Sends the flag as it was drawn, and the reducer stores its opposite.
                          // Two taps from the same build therefore ask for the same result instead
                          // of undoing each other.
                          ctx.dispatch(ItemAction::toggleExpand(Json::array({g, i, open})));
                        },
                        {.durationMs = 300, .fill = look.card, .radius = corners})
      .withKey("faq_" + std::to_string(item.groupIndex) + "_" + std::to_string(item.index))
      .set("expanded", item.isExpanded);
}

Element view(const FaqState& s, const Ctx& ctx, ViewService<FaqState>&) {
  core::Logger::get("/misc/faq/view").log("重构: 常见问题");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  auto bar = shell::appBar(look, {.title = "常见问题", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  // This return must come before the clamp below, whose upper bound would be -1 for an empty list.
  if (s.list.empty()) {
    return shell::pageScaffold(look, std::move(bar), center(progress({.color = look.brandAccent})), "misc_faq");
  }
  std::vector<std::string> names;
  for (const auto& g : s.list) names.push_back(g.name);
  const auto& group = s.list[static_cast<std::size_t>(std::clamp<int>(s.tabIndex, 0, static_cast<int>(s.list.size()) - 1))];
  Elements rows;
  for (const auto& item : group.list) {
    // A divider goes before each row but the first, so three questions make five elements.
    if (!rows.empty()) rows.push_back(divider(look.divider, 0.5));
    rows.push_back(itemView(item, look, ctx));
  }
  auto body = column({tabBar(names, s.tabIndex, [ctx](int i) { ctx.dispatch(A::selectTab(i)); },
                             {.color = look.brandAccent, .labelColor = look.mutedGrey, .scrollable = true})
                          .withKey("faq_tabs"),
                      expanded(padding(Insets::all(10), list(std::move(rows), {.scrollbar = true}).withKey("faq_list")))},
                     {.cross = Align::stretch});
  return shell::pageScaffold(look, std::move(bar), std::move(body), "misc_faq");
}

}  // namespace

FaqState initialFaqState(const Json& groups, const Json& query) {
  core::Logger::get("/misc/faq/state").log("initState, 参数: " + query.dump());
  const int category = queryNumber(query, "category");
  const int child = queryNumber(query, "child");
  FaqState s;
  const std::size_t count = groups.is_array() ? std::min(groups.size(), kMaxTabs) : 0;
  // The zero check keeps the index from becoming -1 when there are no groups.
  s.tabIndex = count == 0 ? 0 : std::min(category, static_cast<int>(count) - 1);
  for (std::size_t g = 0; g < count; ++g) {
    FaqGroup group{.name = core::field::text(groups[g], "name")};
    const Json& questions = core::field::member(groups[g], "list");
    const int n = questions.is_array() ? static_cast<int>(questions.size()) : 0;
    // "child" applies to the selected tab alone; the other groups open their first answer. With
    // three questions, child 9 opens index 2. With none, this is -1 and the loop does not run.
    const int open = static_cast<int>(g) == s.tabIndex ? std::min(child, n - 1) : 0;
    for (int i = 0; i < n; ++i) {
      const Json& q = questions[static_cast<std::size_t>(i)];
      // An entry that is not an object still takes a row and an index, as an empty object, so
      // positions match the source list.
      group.list.push_back(FaqItem{.item = q.is_object() ? q : Json::object(), .groupIndex = static_cast<int>(g),
                                   .index = i, .isExpanded = i == open, .isUiLast = i == n - 1});
    }
    s.list.push_back(std::move(group));
  }
  return s;
}

std::shared_ptr<const PageDef<FaqState>> MiscFaqPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<FaqState>>();
    // The global list is read when a page opens, not when the definition is built, and the state
    // keeps copies of its entries.
    def->initState = [](const Json& query) { return initialFaqState(shell::Global::faqGroupList, query); };
    def->reducer
        .on(A::selectTab,
            [](FaqState s, int i) {
              // An index outside the list leaves the state as it was; the tab bar gets tabIndex
              // without a clamp of its own.
              if (i >= 0 && static_cast<std::size_t>(i) < s.list.size()) s.tabIndex = i;
              return s;
            })
        .on(ItemAction::toggleExpand, [](FaqState s, const Json& p) {
          // The payload is plain Json, so its shape is checked before the typed reads below.
          if (!p.is_array() || p.size() != 3 || !p[0].is_number_integer() || !p[1].is_number_integer() ||
              !p[2].is_boolean()) {
            return s;
          }
          for (auto& g : s.list) {
            for (auto& item : g.list) {
              // Other items are left alone, so several answers can be open at once.
              if (item.groupIndex == p[0].get<int>() && item.index == p[1].get<int>()) item.isExpanded = !p[2].get<bool>();
            }
          }
          return s;
        });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr MiscFaqPage::make(const Json& params) { return pageFactory<FaqState>(def())(params); }

}  // namespace zvk::screens::misc
