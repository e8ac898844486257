// The FAQ's first state from the groups and the route's query, the ten-tab
// limit, the open and close of an answer, and answers holding HTML.
#include <gtest/gtest.h>

#include "screens/misc/faq_page.h"
#include "screens/testing/screen_harness.h"
#include "shell/global.h"

namespace zvk::screens::misc {
namespace {

using testing::ScreenHarness;
using ui::Finder;

// Each text carries both indices, such as "问1-1" for group 1, item 1, so a finder matches a single
// row.
Json groups(int count, int questions) {
  Json list = Json::array();
  for (int g = 0; g < count; ++g) {
    Json qs = Json::array();
    for (int i = 0; i < questions; ++i) {
      qs.push_back({{"question", "问" + std::to_string(g) + "-" + std::to_string(i)},
                    {"answer", "<b>答</b>" + std::to_string(g) + "-" + std::to_string(i)}});
    }
    list.push_back({{"name", "组" + std::to_string(g)}, {"list", qs}});
  }
  return list;
}

// Each value is wrapped in a list, the form that queryNumber unwraps; nullopt leaves the key out
// altogether.
Json query(std::optional<std::string> category, std::optional<std::string> child) {
  Json q = Json::object();
  if (category) q["category"] = Json::array({*category});
  if (child) q["child"] = Json::array({*child});
  return q;
}

// The open question of each group.
std::vector<int> openOf(const FaqState& s) {
  std::vector<int> open;
  for (const auto& g : s.list) {
    // -1 marks a group with no open question, which here is the group without questions.
    int o = -1;
    for (const auto& item : g.list) {
      if (item.isExpanded) o = item.index;
    }
    open.push_back(o);
  }
  return open;
}

TEST(Faq, TheFirstState) {
  struct Case {
    const char* what;
    Json groups;
    Json query;
    int tab;
    std::vector<int> open;
  };
  // In the case beyond the last tab, category 9 becomes 2 and child 9 becomes 2, but the child
  // counts for tab 2 alone, hence {0, 0, 2}.
  const Case cases[] = {
      {"no query: the first tab, every first answer", groups(3, 3), Json::object(), 0, {0, 0, 0}},
      {"category 2, child 1", groups(3, 3), query("2", "1"), 2, {0, 0, 1}},
      {"beyond the last tab and question", groups(3, 3), query("9", "9"), 2, {0, 0, 2}},
      {"not numbers or negative: 0", groups(3, 3), query("x", "-1"), 0, {0, 0, 0}},
      {"twelve groups: ten tabs", groups(12, 1), query("11", std::nullopt), 9, std::vector<int>(10, 0)},
      {"no groups", Json::array(), query("2", "1"), 0, {}},
      {"a group without questions", Json::array({Json{{"name", "空"}}}), Json::object(), 0, {-1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FaqState s = initialFaqState(c.groups, c.query);
    EXPECT_EQ(s.tabIndex, c.tab);
    EXPECT_EQ(openOf(s), c.open);
  }
}

TEST(Faq, ATapOpensAndClosesAnAnswerShownAsText) {
  ScreenHarness h;
  // The groups must be set before the page opens, because its state is built from them once.
  h.setFaqGroups(groups(3, 2));
  h.open("/misc/faq?category=1&child=1");
  EXPECT_TRUE(h.d().exists(Finder::text("<b>答</b>1-1"))) << "HTML stays text";
  // The default given to prop is the opposite of the expected value, so a missing property fails
  // the check.
  EXPECT_EQ(h.d().find(Finder::key("faq_1_1")).prop("expanded", false), true);
  // This tap sends [1, 1, true] and closes the answer; the next one sends [1, 1, false] and opens
  // it again.
  h.d().tap(Finder::text("问1-1"));
  EXPECT_EQ(h.d().find(Finder::key("faq_1_1")).prop("expanded", true), false);
  h.d().tap(Finder::text("问1-1"));
  EXPECT_EQ(h.d().find(Finder::key("faq_1_1")).prop("expanded", false), true);
  h.d().find(Finder::key("faq_tabs")).fire(ui::event::select, 2);
  h.d().pump();
  // Group 2 was not the tab in the query, so its first answer has been open since the state was
  // built, whatever child said.
  EXPECT_EQ(h.d().find(Finder::key("faq_2_0")).prop("expanded", false), true);
  // No groups: the title and a spinner for as long as the page is open.
  h.fresh();
  h.open("/misc/faq");
  EXPECT_TRUE(h.d().exists(Finder::text("常见问题")));
  EXPECT_TRUE(h.d().exists(Finder::ofKind(ui::Kind::Progress)));
}

}  // namespace
}  // namespace zvk::screens::misc
