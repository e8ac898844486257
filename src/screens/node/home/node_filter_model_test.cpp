// The filter model over small tables: options, the snapshot rule of a saved
// selection, the filter itself and the carry of a selection over a reload.
#include "screens/node/home/node_filter_model.h"

#include <gtest/gtest.h>

namespace zvk::screens::node {
namespace {

using Set = std::set<std::string>;
using List = std::vector<std::string>;

// Leaves searchableText empty, so keyword cases go through the text built from the node itself.
ItemState row(Json node) { return ItemState{.node = std::make_shared<Json>(std::move(node))}; }

// `name` is JSON rather than a string so that tests can pass null, a number or an object as the
// group's name.
GroupState group(Json name, std::vector<Json> nodes) {
  GroupState g;
  g.group = Json{{"group_id", 1}, {"name", std::move(name)}, {"description", ""}};
  for (auto& n : nodes) g.items.push_back(row(std::move(n)));
  return g;
}

// One inner list for each group, so an expectation checks the grouping as well as the rows. Every
// node must be an object with a numeric node_id: value() throws on other types, which is why the
// wrong-type test counts rows instead.
std::vector<std::vector<int>> ids(const std::vector<GroupState>& groups) {
  std::vector<std::vector<int>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (const auto& r : g.items) out.back().push_back(r.node->value("node_id", 0));
  }
  return out;
}

TEST(NodeFilterModel, OptionsInFirstSeenOrderWithNames) {
  // The tables mix duplicates with odd types: "hk" and "4K" appear twice, one tag_list is a plain
  // text, and the group names are a text, null, an empty text and the number 7.
  const std::vector<GroupState> groups{
      group("亚洲", {Json{{"node_id", 1}, {"image_url", "hk"}, {"country_name", " 香港 "}, {"tag_list", {"IPLC", "", nullptr, "4K"}},
                          {"flow_calc_rate", 1}},
                     Json{{"node_id", 2}, {"image_url", "hk"}, {"tag_list", "not a list"}, {"flow_calc_rate", 1.5}},
                     Json{{"node_id", 3}, {"image_url", "JP"}, {"tag_list", Json::array({"4K"})}}}),
      group(nullptr, {Json{{"node_id", 4}, {"image_url", "https://cdn.example/flags/us.png"}, {"flow_calc_rate", 0}}}),
      group("", {Json{{"node_id", 5}, {"image_url", ""}, {"flow_calc_rate", 2}}}),
      group(7, {})};
  // Has no "hk", so the second hk node finds no name to write over the first. It does have "us",
  // which shows that the image URL ending in us.png is not looked up by its file name.
  const Json display{{"jp", "日本"}, {"us", "美国"}};
  const FilterOptions o = extractFilterOptions(groups, display);
  // The null name is skipped, the empty one is kept and 7 turns into its JSON text.
  EXPECT_EQ(o.categories, (List{"亚洲", "", "7"}));
  // "JP" keeps its case as an option; lower case serves only for the name lookup.
  EXPECT_EQ(o.countries, (List{"hk", "JP", "https://cdn.example/flags/us.png"}));
  EXPECT_EQ(o.tags, (List{"IPLC", "4K"}));
  EXPECT_EQ(o.rates, (List{"1x", "1.5x", "无倍率", "2x"}));
  // The second "hk" node knows no name and leaves the first one's; a short code
  // is looked up in lower case; a URL without country_name gets none.
  EXPECT_EQ(o.countryFilterNames, (std::map<std::string, std::string>{{"hk", "香港"}, {"JP", "日本"}}));
}

TEST(NodeFilterModel, RestoreOfASavedSelection) {
  // `write` is the snapshot to be stored; nullopt means that the caller is told to store nothing.
  struct Case {
    const char* what;
    Json saved, snapshot;
    List current;
    Selection want;
    std::optional<Json> write;
  };
  const List abc{"A", "B", "C"};
  // Nearly all cases use options A, B, C. In "gone options drop out", D was saved but is no longer
  // an option, and B stands in the snapshot without being saved, so of A and B only A remains. In
  // the case with null and empty entries, saved shrinks to {A} and the snapshot to {A, B}, which
  // leaves C as the new one.
  const Case cases[] = {
      {"never saved: everything, nothing written", nullptr, nullptr, abc, Set{"A", "B", "C"}, std::nullopt},
      {"saved not a list counts as never saved", "A", Json::array({"A"}), abc, Set{"A", "B", "C"}, std::nullopt},
      {"no snapshot: written, saved ∩ current", Json{"A", "Z"}, nullptr, abc, Set{"A"}, Json{"A", "B", "C"}},
      {"no snapshot and no options: nothing written", Json::array({"A"}), nullptr, {}, Set{}, std::nullopt},
      {"all of the snapshot saved: everything", Json{"A", "B"}, Json{"A", "B"}, abc, Set{"A", "B", "C"}, std::nullopt},
      {"one left out stays out, new starts in", Json::array({"A"}), Json{"A", "B"}, abc, Set{"A", "C"}, std::nullopt},
      {"empty saved: only the new", Json::array(), Json{"A", "B"}, abc, Set{"C"}, std::nullopt},
      {"null and empty entries dropped", Json{nullptr, "", "A"}, Json{"A", nullptr, "B"}, abc, Set{"A", "C"},
       std::nullopt},
      {"gone options drop out", Json{"A", "D"}, Json{"A", "B", "D"}, List{"A", "B"}, Set{"A"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = restoreSavedSelection(c.saved, c.snapshot, c.current);
    EXPECT_EQ(r.selection, c.want) << c.what;
    // Compares the JSON list itself, so the order of the options counts here, unlike in the
    // selection.
    EXPECT_EQ(r.snapshotToWrite, c.write) << c.what;
  }
}

TEST(NodeFilterModel, MergeOverAReload) {
  struct Case {
    Selection previous;
    List previousOptions, newOptions;
    Set want;
  };
  // Row two: both old options were selected, so all new ones are, although B is gone. Row three:
  // no selection over no options is 0 of 0 and counts as everything. Row four: no selection over
  // two options is 0 of 2, so only the new C is selected.
  const Case cases[] = {
      {Set{"A"}, {"A", "B"}, {"A", "B", "C"}, {"A", "C"}},
      {Set{"A", "B"}, {"A", "B"}, {"A", "C"}, {"A", "C"}},
      {std::nullopt, {}, {"A"}, {"A"}},
      {std::nullopt, {"A", "B"}, {"A", "B", "C"}, {"C"}},
      {Set{}, {"A"}, {"A", "B"}, {"B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeSelection(c.previous, c.previousOptions, c.newOptions), c.want);
}

TEST(NodeFilterModel, FilterTable) {
  // Node 3 has neither country nor tag_list, node 4 sits in an unnamed group with a URL as its
  // image, and node 5 has an empty tag list, a rate given as text and "yes" for is_collected. Each
  // is there for a rule that spares or rejects such values.
  const std::vector<GroupState> groups{
      group("亚洲", {Json{{"node_id", 1}, {"name", "Hong Kong 01"}, {"image_url", "hk"}, {"tag_list", Json::array({"IPLC"})},
                          {"flow_calc_rate", 1}, {"is_collected", true}},
                     Json{{"node_id", 2}, {"name", "Tokyo"}, {"image_url", "jp"}, {"tag_list", {"4K", "IPLC"}},
                          {"flow_calc_rate", 2}},
                     Json{{"node_id", 3}, {"name", "Untagged"}, {"image_url", ""}, {"flow_calc_rate", 1}}}),
      group("", {Json{{"node_id", 4}, {"name", "Nameless group"}, {"image_url", "https://x.example/f/US.png"},
                      {"tag_list", Json::array({"4K"})}, {"flow_calc_rate", 1}}}),
      group("美洲", {Json{{"node_id", 5}, {"name", "LA"}, {"image_url", "us"}, {"tag_list", Json::array()},
                          {"flow_calc_rate", "2"}, {"is_collected", "yes"}}})};
  // Taken from the same groups, because the partial test for tags and rates compares the
  // selection's size with these lists.
  const FilterOptions o = extractFilterOptions(groups, Json::object());
  // only({}) is a selection that exists and is empty, which differs from an unset one: unset does
  // not filter.
  auto only = [](Set s) { return Selection(std::move(s)); };
  struct Case {
    const char* what;
    std::string keyword;
    FilterSelections sel;
    std::vector<std::vector<int>> want;
  };
  // With only IPLC selected, node 2 stays because one of its two tags matches, and node 4 goes
  // with its whole group. In the last case node 3 passes the country test for lack of an image and
  // is removed by the keyword "o"; node 4's group passes the category test unnamed, but its URL is
  // not a selected country.
  const Case cases[] = {
      {"nothing chosen", "", {}, {{1, 2, 3}, {4}, {5}}},
      {"keyword in lower case, also the flag code of a URL", "US", {}, {{4}, {5}}},
      {"keyword matches a tag", "iplc", {}, {{1, 2}}},
      {"favourites only, true alone counts", "", {.onlyShowCollected = true}, {{1}}},
      {"empty group selection spares the unnamed group", "", {.categories = only({})}, {{4}}},
      {"empty country selection spares nodes without one", "", {.countries = only({})}, {{3}}},
      {"every tag selected filters nothing", "", {.tags = only({"IPLC", "4K"})}, {{1, 2, 3}, {4}, {5}}},
      {"one tag left out: untagged stay", "", {.tags = only({"IPLC"})}, {{1, 2, 3}, {5}}},
      {"rates partly", "", {.rates = only({"2x"})}, {{2}}},
      {"no rate selected hides every node", "", {.rates = only({})}, {}},
      {"all tests at once", "o", {.categories = only({"亚洲"}), .countries = only({"jp", "hk"})}, {{1, 2}}},
  };
  for (const auto& c : cases) {
    const auto shown = applyFilters(groups, c.keyword, c.sel, o);
    EXPECT_EQ(ids(shown), c.want) << c.what;
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].isFirst, i == 0) << c.what;
  }
  // The rows are shared, not copied.
  EXPECT_EQ(applyFilters(groups, "", {}, o)[0].items[0].node, groups[0].items[0].node);
}

TEST(NodeFilterModel, WrongTypesAndLongNamesGiveAUsableResult) {
  const std::string longName(10000, 'x');
  // Two of the rows hold an array and a plain text instead of a node object, and the second group
  // is a default one without name or rows.
  const std::vector<GroupState> groups{
      group(Json{{"odd", 1}}, {Json{{"node_id", "1"}, {"name", longName}, {"image_url", 5}, {"tag_list", {1, true}},
                                    {"flow_calc_rate", "fast"}, {"country_name", 3}},
                               Json::array(), "not a node"}),
      {}};
  // The display table is an array here, so a lookup in it finds nothing.
  const FilterOptions o = extractFilterOptions(groups, Json::array());
  EXPECT_EQ(o.countries, (List{"5"}));
  EXPECT_EQ(o.tags, (List{"1", "true"}));
  // Tag 1 is stored as a number and matches the selected text "1". One of two tags is selected, so
  // the tag filter is active; the two rows that are no objects fail on the keyword.
  const auto shown = applyFilters(groups, "xxx", {.tags = Selection(Set{"1"})}, o);
  // Stops the test on a wrong size, since the next line indexes the first group.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].items.size(), 1u);
  EXPECT_TRUE(applyFilters({}, "x", {}, o).empty());
}

}  // namespace
}  // namespace zvk::screens::node
