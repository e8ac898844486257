// The target node picker of a PROXY_NODE rule: every node of every group, a
// text search and a filter sheet by group, country, tag, rate and favourites.
// It closes with a copy of the tapped node, or with nothing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "ui/element/widgets.h"
#include "ui/page/action.h"
#include "ui/page/mounted_page.h"

namespace zvk::screens::rules {

struct NodeFilters {
  std::vector<std::string> categories, countries, tags, rates;
  Json countryFilterNames = Json::object();
  std::set<std::string> selectedCategories, selectedCountries, selectedTags, selectedRates;
  bool onlyShowCollected = false;
  // Nothing filtered: every set holds its whole list.
  void selectAll();
  bool active() const;
};

// The filter sheet's reducer: a copy of the filters with the change.
NodeFilters reduceNodeFilters(NodeFilters f, const ui::Action& action);

// "0x", "1x", "1.5x", "0.75x": two decimals at most, trailing zeros dropped.
std::string exactRateLabelFromValue(const Json& rate);
// The options of every dimension in order of first appearance, all selected.
NodeFilters collectNodeFilterOptions(const Json& nodes, const Json& countryDisplayMap);
// The nodes the search text and the filters let through, in their order.
Json filterNodes(const Json& nodes, const std::string& keyword, const NodeFilters& filters);
// By the number in the label, smallest first.
bool compareRateLabel(const std::string& a, const std::string& b);
ui::Color rateFilterColor(const std::string& label);

class RuleNodePickerPage {
 public:
  static ui::PagePtr make(Json nodes, std::int64_t selectedNodeId);
};

}  // namespace zvk::screens::rules
