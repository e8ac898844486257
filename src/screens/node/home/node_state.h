// The node list page's state: every group and row built from the global node
// groups, the filter options and selections restored from the node settings,
// the groups that pass and the flat list of rows the screen shows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/util/json.h"
#include "screens/node/home/node_filter_model.h"
#include "ui/element/controllers.h"

namespace zvk::screens::node {

struct GroupHeaderState {
  Json group = Json::object();
  bool isFirst = false;
};

// A row of the list: a group's header or one of its nodes.
using FlatRow = std::variant<GroupHeaderState, ItemState>;

struct NodeState {
  std::vector<GroupState> groupList;
  bool isNetReloading = false;
  bool isSwitchingProxy = false;
  std::string searchKeyword;
  FilterSelections selections;
  FilterOptions options;
  std::vector<GroupState> filteredGroups;
  std::vector<FlatRow> flatList;
  std::shared_ptr<ui::TextController> searchController;
  // Bumped when a row's shared node changed in place, so the view redraws.
  int rowRevision = 0;

  int visibleNodeCount() const;
  int totalNodeCount() const;
  // The only-favourites switch is on or a dimension is partly selected.
  bool hasStructuredFilter() const;
};

// The node settings keys of the filters, in the order they are restored and saved.
struct FilterKeys {
  const char* selected;
  const char* snapshot;
};
inline constexpr FilterKeys kCategoryKeys{"nodeHomeSelectedCategories", "nodeHomeAllCategoriesSnapshot"};
inline constexpr FilterKeys kCountryKeys{"nodeHomeSelectedCountries", "nodeHomeAllCountriesSnapshot"};
inline constexpr FilterKeys kTagKeys{"nodeHomeSelectedTags", "nodeHomeAllTagsSnapshot"};
inline constexpr FilterKeys kRateKeys{"nodeHomeSelectedRates", "nodeHomeAllRatesSnapshot"};
inline constexpr const char* kKeywordKey = "nodeHomeSearchKeyword";
inline constexpr const char* kOnlyCollectedKey = "nodeHomeOnlyShowCollected";

// A build and what its caller still has to do: store the snapshots the restore
// made, and save the local data when the selected node was dropped.
struct NodeStateBuild {
  NodeState state;
  std::vector<std::pair<std::string, Json>> settingWrites;
  bool selectionCleared = false;
};

// Builds from the node groups and the node settings:
// rows in list order with their cached latencies, the selected node replaced by
// its fresh map (or cleared when it is gone), options and restored selections.
// `settingsReader` reads one node setting (null when unset).
using SettingsReader = std::function<Json(const std::string&)>;
NodeStateBuild buildNodeState(const Json& groups, const SettingsReader& settings);

// The rebuild after new data: keeps the keyword, the switch and the search
// box of `old`, and carries its selections over to the new options.
NodeStateBuild rebuildNodeState(const NodeState& old, const Json& groups, const SettingsReader& settings);

// Filters and flattens again after the keyword or a selection changed.
void refilter(NodeState& state);

// Every shown group's header followed by copies of its rows, each marked first
// and last within its group.
std::vector<FlatRow> computeFlatList(const std::vector<GroupState>& groups);

// Writes one field of a node into the row's shared map and into the same node
// of the global node groups, so every reader sees it.
void writeNodeField(const ItemState& row, const std::string& key, Json value);

}  // namespace zvk::screens::node
